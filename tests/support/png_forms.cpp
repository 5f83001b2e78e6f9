// A PNG writer byte by byte, for the tests of the PNG decoder.
#include "png_forms.h"

#include <algorithm>

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::string Be32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  return bytes;
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

static std::uint32_t Adler32(const std::string& bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::string Chunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

std::string Zlib(const std::string& raw) {
  std::string stream = "\x78\x01";
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    stream += static_cast<char>(last);
    stream += static_cast<char>(n & 0xFF);
    stream += static_cast<char>(n >> 8);
    stream += static_cast<char>(~n & 0xFF);
    stream += static_cast<char>((~n >> 8) & 0xFF);
    stream += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  return stream + Be32(Adler32(raw));
}

std::string PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colour,
                      int interlace) {
  return Be32(width) + Be32(height) + static_cast<char>(depth) + static_cast<char>(colour) +
         std::string(2, '\0') + static_cast<char>(interlace);
}

std::string GreyRows(int width, int height, int level) {
  std::string raw;
  for (int y = 0; y < height; ++y) raw += '\0' + std::string(width, static_cast<char>(level));
  return raw;
}

std::string Png(const std::string& header, const std::string& middle, const std::string& data,
                const std::string& end) {
  return kPngSignature + Chunk("IHDR", header) + middle + Chunk("IDAT", data) + end;
}

// A zlib stream that inflates to 1 GiB of zero bytes from about 1 MB: one
// dynamic Huffman block whose codes make a literal and a 258-byte match two
// bits each.
std::string ZlibBomb() {
  std::string bytes = "\x78\x01";
  unsigned bits = 0, used = 0;
  auto put = [&](unsigned value, int n) {  // a field, its low bit first
    for (int i = 0; i < n; ++i) {
      bits |= (value >> i & 1) << used;
      if (++used == 8) bytes += static_cast<char>(bits), bits = used = 0;
    }
  };
  auto code = [&](unsigned value, int n) {  // a Huffman code, its top bit first
    for (int i = n - 1; i >= 0; --i) put(value >> i & 1, 1);
  };
  put(1, 1), put(2, 2);               // the last block, dynamic codes
  put(29, 5), put(1, 5), put(14, 4);  // 286 length codes, 2 distance codes, 18 code lengths
  // The code lengths' code: 18 (a run of zeros) one bit, 1 and 2 two bits.
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int symbol : order) put(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
  auto length = [&](int symbol) { symbol == 18 ? code(0, 1) : code(symbol == 1 ? 2 : 3, 2); };
  // Literal 0 and the end two bits, length 258 one bit; both distances one bit.
  length(2), length(18), put(138 - 11, 7), length(18), put(117 - 11, 7);
  length(2), length(18), put(28 - 11, 7), length(1), length(1), length(1);
  code(2, 2);  // the literal 0
  constexpr std::size_t kMatches = ((std::size_t{1} << 30) - 1) / 258;
  for (std::size_t i = 0; i < kMatches; ++i) code(0, 1), code(0, 1);
  code(3, 2);  // the block's end
  if (used) bytes += static_cast<char>(bits);
  return bytes + Be32(0);  // no Adler-32: no reader gets that far
}
