// Pictures read by colour: shades by brightness, the BMP decoder on the
// corners of its forms, and what a file that can't be read is told as.
#include "image/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_forms.h"
#include "test_support.h"

namespace {

// One colour and the palette index it must map to. The indices don't run with brightness: 8 is
// dark grey and 7 light grey. A colour can map to a shade without being one of its own colours, so
// the two answers are expected separately.
struct ShadeCase {
  BYTE red, green, blue, alpha;
  BYTE shade;
  bool isShade;  // one of the four shades' colours
};

TEST(Shades, ByBrightnessWithBothPairsOfGreys) {
  // The pure colours follow from the weights and the thresholds 43, 149 and 224. Red gives 0.299 x
  // 255 = 76.2, so 8; green gives 149.7 and just reaches 7; blue gives 29.1 and stays 0; red with
  // green gives 225.9, so 15. Alpha overrides this: black at alpha 127 is white, at 128 it is
  // black again.
  const ShadeCase cases[] = {
      {0, 0, 0, 255, 0, true},
      {85, 85, 85, 255, 8, true},
      {128, 128, 128, 255, 8, true},
      {170, 170, 170, 255, 7, true},
      {192, 192, 192, 255, 7, true},
      {255, 255, 255, 255, 15, true},
      // The thresholds, each the first level of its shade.
      {42, 42, 42, 255, 0, false},
      {43, 43, 43, 255, 8, false},
      {148, 148, 148, 255, 8, false},
      {149, 149, 149, 255, 7, false},
      {223, 223, 223, 255, 7, false},
      {224, 224, 224, 255, 15, false},
      // Greys as 16-bit pixels keep them, a few levels off.
      {82, 85, 82, 255, 8, true},
      {173, 170, 173, 255, 7, true},
      {132, 130, 132, 255, 8, true},
      {197, 195, 197, 255, 7, true},
      // Colours by brightness: 0.299 red + 0.587 green + 0.114 blue.
      {0, 0, 255, 255, 0, false},
      {255, 0, 0, 255, 8, false},
      {0, 255, 0, 255, 7, false},
      {255, 255, 0, 255, 15, false},
      {0, 255, 255, 255, 7, false},
      {255, 255, 128, 255, 15, false},
      // Less than half opaque is white, whatever the colour.
      {0, 0, 0, 127, 15, true},
      {0, 0, 0, 0, 15, true},
      {0, 0, 0, 128, 0, true},
      {255, 0, 0, 200, 8, false},
  };
  for (const ShadeCase& c : cases) {
    // The int casts make a failure print the channels as numbers; a BYTE would be streamed as a
    // character.
    EXPECT_EQ(ShadeIndex(c.red, c.green, c.blue, c.alpha), c.shade)
        << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha);
    EXPECT_EQ(IsShadeColour(c.red, c.green, c.blue, c.alpha), c.isShade)
        << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha);
  }
}

// Builds the string byte by byte so that zeros stay in it; a string made from a plain literal
// would end at the first one.
std::string Bytes(const std::vector<int>& values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// A BMP file around hand-made pixel data: 40-byte header, 4-entry table of
// the shades (0 black, 1 dark grey, 2 light grey, 3 white).
std::string HandMadeBmp(int width, int height, int bits, int compression, const std::string& data) {
  // A blank picture, four bytes to a pixel, that serves to get a header with the right width and
  // height; its own pixels are cut off with the rest after byte 54.
  ColourPicture none{width, height, std::vector<std::uint8_t>(std::size_t(4) * width * height)};
  std::string header =
      EncodeBmp(none, {.bits = 24}).substr(0, 54);  // sizes and offsets fixed below
  // Writes v over n existing header bytes, lowest byte first as BMP stores numbers: put(10, 70, 4)
  // leaves 46 00 00 00.
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) header[at + i] = static_cast<char>(v >> (8 * i));
  };
  const std::string table = Bytes({0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0});
  // The start of the pixel data: 54 header bytes and four table entries of 4 bytes, so 70. At 24
  // bits, where the table isn't used, this offset leads past it.
  put(10, 54 + 16, 4);
  put(28, bits, 2);
  put(30, compression, 4);
  // The number of table entries. A 0 would stand for the full table of the depth, 256 entries at 8
  // bits, and pixel data would be taken for colours.
  put(46, 4, 4);
  return header + table + data;
}

// Decodes the file as a picture of the given size and spells it out, rows top first with '/'
// between them. An empty string means that decoding failed; the outcome and the reason are then in
// found.
std::string Decoded(const std::string& file, int width, int height, PictureFindings* found) {
  // 99 is no shade, so a pixel the decoder leaves unwritten shows up as '?'.
  std::vector<BYTE> shades(std::size_t(width) * height, 99);
  if (!DecodePicture(reinterpret_cast<const BYTE*>(file.data()), file.size(),
                     static_cast<WORD>(width), static_cast<WORD>(height), shades.data(), found))
    return "";
  std::string text;
  for (int y = 0; y < height; ++y) {
    if (y) text += '/';
    for (int x = 0; x < width; ++x) {
      const BYTE s = shades[std::size_t(y) * width + x];
      text += s == 0 ? 'B' : s == 8 ? 'D' : s == 7 ? 'L' : s == 15 ? 'W' : '?';
    }
  }
  return text;
}

struct DecodeCase {
  const char* what;
  int width, height, bits, compression;
  std::vector<int> data;
  const char* shades;  // rows top first: B black, D dark grey, L light grey, W white
};

// Pixel data at the corners of the forms, each row as the file stores it.
TEST(BmpDecoder, ReadsTheCornersOfEachForm) {
  // In the 1-bit case 0xA0 begins with the bits 101, so the bottom row is DBD, and 0x40 with 010,
  // so BDB lies above it; the 9s are padding. In the jump case 1,0 draws B, 0,0 ends the row,
  // 0,2,2,1 moves two right and one up, 2,1 draws DD and 0,1 ends the picture. Pixels passed over
  // come out white. A plain run cut at the row's end still uses up its bytes, or the codes after
  // it would be misread.
  const DecodeCase cases[] = {
      {"1-bit rows padded to four bytes", 3, 2, 1, 0, {0xA0, 9, 9, 9, 0x40, 9, 9, 9}, "BDB/DBD"},
      {"2-bit, the leftmost pixel in the top bits", 5, 1, 2, 0, {0x1B, 0x80, 0, 0}, "BDLWL"},
      {"4-bit, an odd width", 3, 1, 4, 0, {0x12, 0x30, 0, 0}, "DLW"},
      {"8-bit, an index past the table is black", 2, 1, 8, 0, {3, 200, 0, 0}, "WB"},
      {"24-bit rows padded, bottom row first", 1, 2, 24, 0, {0, 0, 0, 9, 255, 255, 255, 9}, "W/B"},
      {"RLE8 runs and a plain run", 6, 1, 8, 1, {2, 1, 0, 3, 3, 2, 0, 9, 0, 0, 0, 1}, "DDWLBW"},
      {"RLE8: a row ended early, a jump, then the end",
       4,
       3,
       8,
       1,
       {1, 0, 0, 0, 0, 2, 2, 1, 2, 1, 0, 1},
       "WWDD/WWWW/BWWW"},
      {"RLE8: runs past the row's end are cut",
       2,
       2,
       8,
       1,
       {5, 0, 0, 0, 0, 4, 1, 2, 3, 1, 0, 1},
       "DL/BB"},
      {"RLE4: runs alternate nibbles, plain runs pad to words",
       7,
       1,
       4,
       2,
       {4, 0x12, 0, 3, 0x30, 0x10, 0, 1},
       "DLDLWBD"},
      {"RLE8 with no end mark after the last row", 2, 1, 8, 1, {2, 3, 0, 0}, "WW"},
  };
  for (const DecodeCase& c : cases) {
    std::string data;
    for (int v : c.data) data += static_cast<char>(v);
    PictureFindings found;
    std::string shades = Decoded(HandMadeBmp(c.width, c.height, c.bits, c.compression, data),
                                 c.width, c.height, &found);
    // A refused file gives an empty string here, so the message adds the decoder's reason.
    EXPECT_EQ(shades, c.shades) << c.what << ": " << found.detail;
    EXPECT_EQ(found.outcome, PictureOutcome::kRead) << c.what;
  }
}

struct FailureCase {
  const char* what;
  std::string file;
  PictureOutcome outcome;
  const char* detail;
};

// Works on its own copy, so one base picture serves many cases and calls can be nested to change
// two fields. The value goes in lowest byte first: 5000 becomes 88 13 00 00. The range must lie
// inside the file, as nothing is appended.
std::string Patched(std::string file, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) file[at + i] = static_cast<char>(value >> (8 * i));
  return file;
}

// Files that can't be read say what they are, in a few words.
TEST(DecodePicture, SaysWhyAFileCantBeRead) {
  ColourPicture grey{3, 2, std::vector<std::uint8_t>(24, 128)};
  // A row of 3 pixels is 9 bytes padded to 12, so the file has 54 + 24 = 78 bytes. The last row's
  // padding isn't needed: 12 + 9 = 21 bytes are enough, and with 4 bytes cut off 20 are left, one
  // too few.
  const std::string bmp24 = EncodeBmp(grey, {.bits = 24});
  const std::string rle8 = HandMadeBmp(3, 2, 8, 1, Bytes({3, 0, 0, 0, 3, 1}));
  // The patched offsets are header fields: 10 the start of the pixel data, 14 the header's size,
  // 18 and 22 width and height, 28 bits per pixel, 30 the compression. The picture made 3 rows
  // high needs 33 bytes of pixels and has 24, yet its size is what must be reported, so the size
  // has to be judged before the pixel data.
  const FailureCase cases[] = {
      {"empty", "", PictureOutcome::kNotAPicture, "the file is empty"},
      {"text", "level = 1\n", PictureOutcome::kNotAPicture, "text beginning \"level = 1\""},
      {"binary", Bytes({0, 1, 2, 0xFE, 0xFF}), PictureOutcome::kNotAPicture,
       "it begins with the bytes 00 01 02 FE FF"},
      {"a BMP header cut short", bmp24.substr(0, 40), PictureOutcome::kNotAPicture,
       "a BMP header cut off after 40 of its 54 bytes"},
      {"a file header only", bmp24.substr(0, 14), PictureOutcome::kNotAPicture,
       "a BMP header cut off after 14 bytes"},
      {"masks cut off", Patched(Patched(bmp24.substr(0, 60), 30, 3, 4), 28, 32, 2),
       PictureOutcome::kNotAPicture, "a BMP header cut off after 60 of its 66 bytes"},
      {"a PNG signature alone", Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}),
       PictureOutcome::kNotAPicture, "a PNG header cut off after 8 bytes"},
      {"a header of an unknown size", Patched(bmp24, 14, 44, 4), PictureOutcome::kUnsupported,
       "a BMP picture with a header of 44 bytes, which piblev does not know"},
      {"JPEG inside a BMP", Patched(bmp24, 30, 4, 4), PictureOutcome::kUnsupported,
       "a BMP picture with JPEG compression, which piblev does not read"},
      {"PNG inside a BMP", Patched(bmp24, 30, 5, 4), PictureOutcome::kUnsupported,
       "a BMP picture with PNG compression, which piblev does not read"},
      {"an unknown compression", Patched(bmp24, 30, 9, 4), PictureOutcome::kUnsupported,
       "a BMP picture compressed by method 9, which piblev does not read"},
      {"a GIF", "GIF89a\x03\0\x02\0", PictureOutcome::kUnsupported,
       "a GIF picture, which piblev does not read; save it as PNG or as a 24-bit BMP"},
      {"a JPEG", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), PictureOutcome::kUnsupported,
       "a JPEG picture, which piblev does not read; save it as PNG or as a 24-bit BMP"},
      {"a GIMP picture", "gimp xcf v011", PictureOutcome::kUnsupported,
       "a GIMP picture (XCF), which piblev does not read; save it as PNG or as a 24-bit BMP"},
      {"7 bits a pixel", Patched(bmp24, 28, 7, 2), PictureOutcome::kDamaged, "7 bits per pixel"},
      {"RLE8 at 24 bits", Patched(bmp24, 30, 1, 4), PictureOutcome::kDamaged,
       "RLE8 compression at 24 bits per pixel"},
      {"bit fields at 24 bits", Patched(bmp24, 30, 3, 4), PictureOutcome::kDamaged,
       "bit-field masks at 24 bits per pixel"},
      {"no width", Patched(bmp24, 18, 0, 4), PictureOutcome::kDamaged, "its size is 0 x 2 pixels"},
      {"pixels cut off", bmp24.substr(0, bmp24.size() - 4), PictureOutcome::kDamaged,
       "its pixel data ends after 20 of its 21 bytes"},
      {"pixel data past the end", Patched(bmp24, 10, 5000, 4), PictureOutcome::kDamaged,
       "its pixel data would begin at byte 5000, but the file ends after 78 bytes"},
      {"no colour table", Patched(Patched(bmp24, 28, 8, 2), 10, 54, 4), PictureOutcome::kDamaged,
       "it has no colour table"},
      {"RLE data cut off", rle8.substr(0, rle8.size() - 1), PictureOutcome::kDamaged,
       "its RLE8 data ends before the mark of the picture's end"},
      {"wider than asked", Patched(bmp24, 18, 4, 4), PictureOutcome::kWrongSize, "4 x 2 pixels"},
      {"taller than asked", Patched(bmp24, 22, 3, 4), PictureOutcome::kWrongSize, "3 x 3 pixels"},
  };
  for (const FailureCase& c : cases) {
    PictureFindings found;
    EXPECT_EQ(Decoded(c.file, 3, 2, &found), "") << c.what;
    EXPECT_EQ(found.outcome, c.outcome) << c.what;
    EXPECT_STREQ(found.detail, c.detail) << c.what;
  }
}

// A damaged PNG is refused with a reason; a PNG of another size is told by
// its size.
TEST(DecodePicture, PngOfTheWrongSizeOrDamaged) {
  const std::string png = ReadFile(SourcePath("tests/fixtures/pictures/pil-png-rgb-anim.png"));
  ASSERT_FALSE(png.empty());
  PictureFindings found;
  // 72 x 8 shades and 7 separators. The undamaged file must be readable, or the refusals below
  // would prove nothing.
  EXPECT_EQ(Decoded(png, 72, 8, &found).size(), 72u * 8 + 7);
  EXPECT_EQ(Decoded(png, 256, 52, &found), "");
  EXPECT_EQ(found.outcome, PictureOutcome::kWrongSize);
  EXPECT_EQ(found.width, 72);
  EXPECT_EQ(found.height, 8);
  EXPECT_STREQ(found.form, "PNG picture");
  std::string damaged = png;
  const std::size_t data = png.find("IDAT") + 4;  // the zlib header of the pixel data
  ASSERT_LT(data, png.size());
  // Flips the low four bits of the first zlib byte, which give the compression method: 8, deflate,
  // becomes 7. The chunk's CRC no longer matches either, so the test asks for some reason, not a
  // particular one.
  damaged[data] = static_cast<char>(damaged[data] ^ 0x0F);
  EXPECT_EQ(Decoded(damaged, 72, 8, &found), "");
  EXPECT_EQ(found.outcome, PictureOutcome::kDamaged);
  EXPECT_STRNE(found.detail, "");
  EXPECT_EQ(Decoded(png.substr(0, png.size() / 2), 72, 8, &found), "");
  EXPECT_EQ(found.outcome, PictureOutcome::kDamaged);
}

// The pixels that are no shade's colour are counted, those that are not.
TEST(DecodePicture, CountsThePixelsThatAreNoShade) {
  // The red pixel has a brightness of 81.8 and becomes dark grey, but isn't a grey, so it is the
  // one counted. The last has alpha 100, less than half, so it is white and not counted.
  ColourPicture picture{4, 1, {0, 0, 0, 255, 128, 128, 128, 255, 250, 10, 10, 255, 9, 9, 9, 100}};
  PictureFindings found;
  // The alpha mask is needed here: a 24-bit BMP would lose the last pixel's alpha.
  EXPECT_EQ(Decoded(EncodeBmp(picture, {.headerSize = 124,
                                        .bits = 32,
                                        .compression = 3,
                                        .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}),
                    4, 1, &found),
            "BDDW");
  EXPECT_EQ(found.offShades, 1u);
}

}  // namespace
