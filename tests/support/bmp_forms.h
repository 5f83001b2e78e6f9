// A BMP writer for the forms that common tools seldom write (run-length
// coding, top-down rows, bit-field masks, OS/2 headers, short colour
// tables), for the picture tests and the decoder's fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A picture as colours: red, green, blue and alpha a pixel, top row first.
struct ColourPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* At(int x, int y) const { return &rgba[4 * (std::size_t(y) * width + x)]; }
};

/// How the file is laid out.
struct BmpForm {
  int headerSize = 40;  ///< 12 (OS/2 core), 16 and 64 (OS/2 2.x), 40, 52, 56, 108, 124
  int bits = 24;        ///< 1, 2, 4, 8 (with a colour table), 16, 24, 32
  int compression = 0;  ///< 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
  bool topDown = false;
  /// Red, green, blue and alpha masks of 16- and 32-bit pixels with bit fields.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  /// The table's colours in this order (a picture's colours must all be in
  /// it); empty: the picture's colours as they first occur.
  std::vector<std::uint32_t> table = {};  // 0xRRGGBB
  bool countTable = true;  ///< give the table's length in the header (else: 1 << bits entries)
  int gap = 0;             ///< bytes between the table and the pixel data
};

/// The picture as a BMP file of the given form.
std::string EncodeBmp(const ColourPicture& picture, const BmpForm& form);

/// The pixels of a 16-colour BMP of the exact layout (data at byte 118,
/// bottom-up, 4 bits), shown in the standard colours of their indexes.
ColourPicture ColoursOfExactBmp(const std::string& bmp, int width, int height);
