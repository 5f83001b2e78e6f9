// The BMP writer: the layout the import reads, byte for byte.
#include "image/bmpwrite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "palette.h"
#include "test_support.h"
#include "vga.h"

namespace {

// Returns the whole file image. WriteBMP gets only a bare pointer, so the buffer must have its
// full BMPFileSize before the call. The indexes hold one byte a pixel, top row first.
std::vector<BYTE> Write(const std::vector<BYTE>& indexes, WORD width, WORD height) {
  std::vector<BYTE> bmp(BMPFileSize(width, height));
  WriteBMP(indexes.data(), width, height, bmp.data());
  return bmp;
}

// Reads a little-endian number by starting at its highest byte: 406 is stored as 96 01 00 00 in
// hex and builds up as 0, 0, 1, 0x196. Nothing checks the range, so at + size must lie within bmp,
// and size may be 4 at most.
DWORD Field(const std::vector<BYTE>& bmp, std::size_t at, int size) {
  DWORD value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bmp[at + i];
  return value;
}

struct HeaderField {
  const char* name;
  std::size_t at;
  int size;
  DWORD value;
};

TEST(WriteBMP, WritesTheHeadersOfAStandard16ColourBitmap) {
  // 72 x 8: 36 bytes a row, already a multiple of 4.
  std::vector<BYTE> bmp = Write(std::vector<BYTE>(72 * 8), 72, 8);
  ASSERT_EQ(bmp.size(), 118u + 36 * 8);
  const HeaderField fields[] = {
      {"signature", 0, 2, 'B' | 'M' << 8},
      {"file size", 2, 4, 118 + 36 * 8},
      {"reserved", 6, 4, 0},
      {"data offset", 10, 4, 118},
      {"information header size", 14, 4, 40},
      {"width", 18, 4, 72},
      {"height, positive for bottom-up rows", 22, 4, 8},
      {"planes", 26, 2, 1},
      {"bits per pixel", 28, 2, 4},
      {"compression", 30, 4, 0},
      {"data size", 34, 4, 36 * 8},
      {"colours in the table", 46, 4, 16},
  };
  for (const HeaderField& f : fields) EXPECT_EQ(Field(bmp, f.at, f.size), f.value) << f.name;
  // The colour table starts at 54, behind 14 and 40 bytes of headers. Its entries run blue, green,
  // red, zero, while kStandardColours has red first, hence the indexes 2, 1, 0.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(bmp[54 + 4 * i], kStandardColours[i][2]) << "blue of " << i;
    EXPECT_EQ(bmp[55 + 4 * i], kStandardColours[i][1]) << "green of " << i;
    EXPECT_EQ(bmp[56 + 4 * i], kStandardColours[i][0]) << "red of " << i;
    EXPECT_EQ(bmp[57 + 4 * i], 0) << i;
  }
}

TEST(WriteBMP, RowsComeBackThroughTheImport) {
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 random(3);
  for (const Placement& at : {kLookPicture, kStripPicture, Placement{0, 8, 200}}) {
    std::vector<BYTE> indexes(std::size_t(at.width) * at.height);
    for (BYTE& index : indexes) index = static_cast<BYTE>(random() % 16);
    std::vector<BYTE> bmp = Write(indexes, at.width, at.height);
    vga_setmode(kGraphicsMode);
    // The import gets the rows alone, without headers and colour table, and the count of bytes
    // left from there.
    PlaceBitmapRows(bmp.data() + kBitmapDataOffset, bmp.size() - kBitmapDataOffset, at);
    for (int y = 0; y < at.height; ++y)
      for (int x = 0; x < at.width; ++x)
        ASSERT_EQ(graph_mem[at.where + y * kScreenWidth + x], indexes[y * at.width + x])
            << at.width << " x " << at.height << " at " << x << "," << y;
  }
}

TEST(WriteBMP, PadsEachRowToFourBytesWithZeros) {
  // 3 x 2: a row is two bytes, the second with one pixel, and two of padding.
  std::vector<BYTE> bmp = Write({1, 2, 3, 4, 5, 6}, 3, 2);
  ASSERT_EQ(bmp.size(), 118u + 8);
  EXPECT_EQ(Field(bmp, 34, 4), 8u);
  // The left pixel of a pair goes in the high four bits: 4 and 5 make 0x45, and the lone 6 makes
  // 0x60.
  const BYTE rows[8] = {0x45, 0x60, 0, 0, 0x12, 0x30, 0, 0};  // bottom row first
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bmp[118 + i], rows[i]) << i;
}

// tools/make-examples.py writes the example pictures; its files must be the
// ones WriteBMP makes of the same pixels.
TEST(WriteBMP, WritesTheExamplePicturesAsTheirScriptDid) {
  int files = 0;
  for (const std::string& name : ListDirectory(SourcePath("examples"))) {
    if (!name.ends_with(".bmp")) continue;
    ++files;
    std::string bytes = ReadFile(SourcePath("examples/" + name));
    std::vector<BYTE> file(bytes.begin(), bytes.end());
    // Must come before the reads at 18 and 22, which would run past the end of a shorter file.
    ASSERT_GE(file.size(), kBitmapDataOffset) << name;
    auto width = static_cast<WORD>(Field(file, 18, 4));
    auto height = static_cast<WORD>(Field(file, 22, 4));
    std::vector<BYTE> indexes(std::size_t(width) * height);
    const std::size_t stride = BMPRowStride(width);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Undoes the bottom-up order: with a height of 2, y = 0 is found in the second stored row.
        BYTE b = file[kBitmapDataOffset + (height - 1 - y) * stride + x / 2];
        indexes[std::size_t(y) * width + x] = x % 2 ? b & 15 : b >> 4;
      }
    EXPECT_TRUE(Write(indexes, width, height) == file) << name;
  }
  // Keeps the test from passing on an empty directory, where the loop would compare nothing.
  EXPECT_EQ(files, 8);
}

}  // namespace
