// A PNG writer byte by byte, for the tests of the PNG decoder: chunks with
// their CRCs, zlib streams of stored blocks, and a zlib stream that inflates
// far beyond its size.
#pragma once

#include <cstdint>
#include <string>

/// `value` as four bytes, the high byte first, as PNG stores numbers.
std::string Be32(std::uint32_t value);

/// The CRC-32 of `bytes`, as a PNG chunk's.
std::uint32_t Crc32(const std::string& bytes);

/// A chunk: its length, `type`, `data` and CRC.
std::string Chunk(const std::string& type, const std::string& data);

/// A zlib stream of `raw` in stored (uncompressed) blocks.
std::string Zlib(const std::string& raw);

/// The 13 bytes of an IHDR chunk.
std::string PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colour,
                      int interlace = 0);

/// The rows of a `width` x `height` 8-bit grey picture of one `level`, each
/// after its filter byte, 0.
std::string GreyRows(int width, int height, int level);

/// A PNG file: the signature, IHDR of `header`, `middle`, IDAT of `data`,
/// then `end`.
std::string Png(const std::string& header, const std::string& middle, const std::string& data,
                const std::string& end = Chunk("IEND", ""));

/// The PNG signature, the 8 bytes every PNG file begins with.
extern const std::string kPngSignature;

/// A zlib stream that inflates to 1 GiB of zero bytes from about 1 MB (its
/// checksum left 0).
std::string ZlibBomb();
