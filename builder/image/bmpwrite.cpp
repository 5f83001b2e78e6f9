// Writing 16-colour BMPs in the one layout the import reads.
#include "image/bmpwrite.h"

#include "core/little_endian.h"
#include "palette.h"

void WriteBMP(const BYTE* indexes, WORD width, WORD height, BYTE* out) {
  const std::size_t stride = BMPRowStride(width);
  const DWORD dataSize = static_cast<DWORD>(stride * height);
  BYTE* at = out;
  *at++ = 'B';  // the signature
  *at++ = 'M';
  at = WriteLE32(at, kBitmapDataOffset + dataSize);
  at = WriteLE32(at, 0);  // reserved
  at = WriteLE32(at, kBitmapDataOffset);
  at = WriteLE32(at, kBMPInfoHeaderSize);
  at = WriteLE32(at, width);
  at = WriteLE32(at, height);  // positive: rows bottom-up
  at = WriteLE16(at, 1);       // planes
  at = WriteLE16(at, 4);       // bits per pixel
  at = WriteLE32(at, 0);       // no compression
  at = WriteLE32(at, dataSize);
  at = WriteLE32(at, 2835);  // 72 dots per inch, across and down
  at = WriteLE32(at, 2835);
  at = WriteLE32(at, 16);  // colours in the table
  at = WriteLE32(at, 16);  // colours that matter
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
