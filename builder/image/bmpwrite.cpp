// Writing 16-colour BMPs in the one layout the import reads.
#include "image/bmpwrite.h"

#include "palette.h"

// Little-endian, as every BMP field is.
static BYTE* PutLE(BYTE* out, DWORD value, int size) {
  for (int i = 0; i < size; ++i) *out++ = static_cast<BYTE>(value >> (8 * i));
  return out;
}

void WriteBMP(const BYTE* indexes, WORD width, WORD height, BYTE* out) {
  const std::size_t stride = BMPRowStride(width);
  const DWORD dataSize = static_cast<DWORD>(stride * height);
  BYTE* at = out;
  at = PutLE(at, 'B' | 'M' << 8, 2);
  at = PutLE(at, kBitmapDataOffset + dataSize, 4);
  at = PutLE(at, 0, 4);  // reserved
  at = PutLE(at, kBitmapDataOffset, 4);
  at = PutLE(at, kBMPInfoHeaderSize, 4);
  at = PutLE(at, width, 4);
  at = PutLE(at, height, 4);  // positive: rows bottom-up
  at = PutLE(at, 1, 2);       // planes
  at = PutLE(at, 4, 2);       // bits per pixel
  at = PutLE(at, 0, 4);       // no compression
  at = PutLE(at, dataSize, 4);
  at = PutLE(at, 2835, 4);  // 72 dots per inch, across and down
  at = PutLE(at, 2835, 4);
  at = PutLE(at, 16, 4);  // colours in the table
  at = PutLE(at, 16, 4);  // colours that matter
  for (const auto& colour : kStandardColours) {
    *at++ = colour[2];  // blue, green, red, unused
    *at++ = colour[1];
    *at++ = colour[0];
    *at++ = 0;
  }
  for (int y = height - 1; y >= 0; --y) {
    const BYTE* row = indexes + static_cast<std::size_t>(y) * width;
    BYTE* stored = at;
    for (std::size_t i = 0; i < stride; ++i) stored[i] = 0;  // the padding stays 0
    for (WORD x = 0; x < width; ++x)
      stored[x / 2] = static_cast<BYTE>(stored[x / 2] | (row[x] & 15) << (x % 2 ? 0 : 4));
    at += stride;
  }
}
