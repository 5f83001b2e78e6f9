// Writing 16-colour BMPs in the one layout the import reads, for the tools,
// the tests and the benchmarks.
#pragma once

#include <cstddef>

#include "core/piblev.h"
#include "image/bitmap.h"

constexpr WORD kBMPFileHeaderSize = 14;
constexpr WORD kBMPInfoHeaderSize = 40;
constexpr WORD kBMPColourTableSize = 16 * 4;
static_assert(kBMPFileHeaderSize + kBMPInfoHeaderSize + kBMPColourTableSize == kBitmapDataOffset);

/// Bytes of one stored row: 4 bits a pixel, padded to a multiple of 4 bytes.
constexpr std::size_t BMPRowStride(WORD width) { return (width * 4u + 31) / 32 * 4; }
/// Bytes of the whole file.
constexpr std::size_t BMPFileSize(WORD width, WORD height) {
  return kBitmapDataOffset + BMPRowStride(width) * height;
}

/// Writes the BMP of a `width` x `height` picture into `out`, BMPFileSize
/// bytes: file header, 40-byte information header, the 16 standard colours,
/// then from byte 118 the rows bottom row first, the left pixel of a byte in
/// its high nibble. `indexes` holds the pixels' palette indexes (0-15) row
/// after row, top row first.
void WriteBMP(const BYTE* indexes, WORD width, WORD height, BYTE* out);
