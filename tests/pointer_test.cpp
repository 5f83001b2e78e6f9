// The box pointer and the captions: what they draw and what they put back.
#include "pointer/pointer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/piblev.h"
#include "display_double.h"
#include "driver/chain.h"
#include "palette.h"
#include "pointer/picking.h"
#include "vga.h"

namespace {

// A picture where every visible pixel differs from its neighbours and none is blue.
void FillPattern() {
  // The values run from 2 to 252, so 0, the background of the captions, doesn't occur. As 320 is
  // no multiple of 251, a pixel also differs from the one below it.
  for (unsigned i = 0; i < kFrameBufferSize; ++i) graph_mem[i] = static_cast<BYTE>(2 + i % 251);
}

std::string Snapshot() { return std::string(reinterpret_cast<char*>(graph_mem), kFrameBufferSize); }

// x may pass 319 and then falls on the next row: Pixel(326, 60) is column 6 of row 61.
BYTE Pixel(int x, int y) { return graph_mem[static_cast<WORD>(y * 320 + x)]; }

class Pointer : public testing::Test {
 protected:
  // The pointer, the screen and the script are shared by the tests, so each starts from a reset.
  // The pattern goes in last, so that no earlier step can alter it.
  void SetUp() override {
    ResetBuildState();
    ResetPicking();
    scripted::Reset();
    vga_setmode(kGraphicsMode);
    FillPattern();
  }
};

struct BoxCase {
  const char* name;
  int x, y;
  BYTE w, h;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class PointerBox : public Pointer, public testing::WithParamInterface<BoxCase> {};

TEST_P(PointerBox, DrawsASolidBoxAndPutsThePictureBack) {
  const BoxCase& c = GetParam();
  std::string before = Snapshot();
  GetBkg();
  scripted::Pointer(c.x, c.y);
  Update(c.w, c.h);
  EXPECT_EQ(MouseX, c.x);
  EXPECT_EQ(MouseY, c.y);
  // Inside the box blue; everything else as it was, wrapping past column 319
  // into the next row like the offsets do.
  std::string drawn = before;
  // The cast to WORD also wraps a box that runs past the end of the 16-bit range. For the box at
  // (50, 195), row 205 begins at offset 205 x 320 + 50 = 65650, which becomes 114, in the top row.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) drawn[static_cast<WORD>((c.y + y) * 320 + c.x + x)] = kBoxColour;
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both whole screens on a failure.
  EXPECT_TRUE(Snapshot() == drawn) << "box pixels";
  EXPECT_EQ(Pixel(c.x, c.y), kBoxColour);
  EXPECT_NE(Pixel(c.x + c.w, c.y), kBoxColour);
  EXPECT_NE(Pixel(c.x, c.y + c.h), kBoxColour);

  // The box goes elsewhere, returns to the same place and leaves again, so what is put back must
  // be right on a second visit too.
  scripted::Pointer(40, 120);
  Update(c.w, c.h);
  scripted::Pointer(c.x, c.y);
  Update(c.w, c.h);
  scripted::Pointer(0, 0);
  Update(c.w, c.h);
  // Moving away leaves only the box at (0, 0): the rest is whole again.
  std::string after = Snapshot();
  // The box still stands at (0, 0), so its pixels are taken from the first snapshot before the
  // screens are compared.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      after[static_cast<WORD>(y * 320 + x)] = before[static_cast<WORD>(y * 320 + x)];
  EXPECT_TRUE(after == before) << "picture not restored";
}

INSTANTIATE_TEST_SUITE_P(Shapes, PointerBox,
                         testing::Values(BoxCase{"Door", 100, 20, 16, 8},
                                         BoxCase{"Exit", 37, 41, 8, 8},
                                         BoxCase{"UprightFlame", 200, 30, 8, 16},
                                         BoxCase{"FullBlock", 120, 150, 16, 16},
                                         BoxCase{"WrapsAtColumn310", 310, 60, 16, 16},
                                         BoxCase{"PastTheLastRow", 50, 195, 16, 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pointer, WrapAtColumn310ShowsTheLastSixColumnsOneRowLower) {
  GetBkg();
  scripted::Pointer(310, 60);
  Update(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 310; x < 320; ++x) EXPECT_EQ(Pixel(x, 60 + y), kBoxColour) << x << "," << y;
    // Column 320 of row 60 + y is column 0 of the row below, so of the 16 columns 10 stay and 6
    // move down.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel(x, 61 + y), kBoxColour) << x << "," << y;
    EXPECT_NE(Pixel(6, 61 + y), kBoxColour);
  }
}

TEST_F(Pointer, APollAtRestDrawsNothingButReadsTheButtons) {
  scripted::Pointer(0, 0, 2);
  std::string before = Snapshot();
  Update(16, 8);
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_EQ(Button, 2);
  // One Update uses up exactly one scripted report.
  EXPECT_EQ(scripted::PollsLeft(), 0);
}

TEST_F(Pointer, CaptionPixelsOfAGlyphRow) {
  // Row 6 of 'f' is 0xF0: four pixels set, each stroke shaded on its right,
  // brighter toward the lower right of the cell.
  ASSERT_EQ(Font[static_cast<BYTE>('f')][6], 0xF0);
  Write("f");
  // The caption's top row is 70, so glyph row 6 is screen row 76. Column 4 is the shade beside the
  // last ink; the zeros show that the rest of the cell is painted over the pattern.
  const BYTE expected[8] = {20, 28, 29, 29, 25, 0, 0, 0};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, 76), expected[x]) << "column " << x;
}

TEST_F(Pointer, CaptionsUseTheGreysOfTheDefaultPalette) {
  Write("third flame ");
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 12 * 8; ++x) {
      BYTE v = Pixel(x, 70 + r);
      EXPECT_TRUE(v == 0 || (v >= 19 && v <= 31)) << x << "," << r << ": " << int(v);
      if (v) {
        EXPECT_EQ(kVgaPalette[v][0], kVgaPalette[v][2]);  // a grey
      }
    }
}

TEST_F(Pointer, ACaptionCoversItsCellsOnly) {
  std::string before = Snapshot();
  Write("second flame");
  // The space at the end makes this as long as "second flame", 12 cells, so the last letter of the
  // earlier caption is covered too.
  Write("third flame ");
  std::string overwritten = Snapshot();
  FillPattern();
  Write("third flame ");
  EXPECT_TRUE(Snapshot() == overwritten) << "the earlier caption shows through";
  // Outside rows 70-85, columns 0-95 nothing changed.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (y < 70 || y > 85 || x >= 96) {
        // The cast is needed where char is signed: a stored 200 would otherwise compare as -56.
        ASSERT_EQ(Pixel(x, y), BYTE(before[y * 320 + x])) << x << "," << y;
      }
}

TEST_F(Pointer, AGlyphInkInColumnSevenCastsNoShadeIntoTheNextCell) {
  // The block's ink reaches column 7, so its shade would fall in column 8, which belongs to the
  // space.
  Write("\xDB ");  // a full block, then a space
  for (int r = 0; r < 16; ++r) {
    EXPECT_NE(Pixel(7, 70 + r), 0);
    for (int x = 8; x < 16; ++x) EXPECT_EQ(Pixel(x, 70 + r), 0);
  }
}

TEST(Palette, HoldsTheEntriesThePicturesRelyOn) {
  struct Entry {
    int index, r, g, b;
  };
  // 0, 8, 7 and 15 are the four shades from black to white; 16 and 31 are the ends of the greys
  // the captions use.
  const Entry entries[] = {{0, 0, 0, 0},        {1, 0, 0, 170},      {7, 170, 170, 170},
                           {8, 85, 85, 85},     {15, 255, 255, 255}, {16, 0, 0, 0},
                           {31, 255, 255, 255}, {32, 0, 0, 255},     {40, 255, 0, 0},
                           {104, 0, 0, 113},    {176, 0, 0, 65},     {255, 0, 0, 0}};
  for (const Entry& e : entries) {
    EXPECT_EQ(kVgaPalette[e.index][0], e.r) << e.index;
    EXPECT_EQ(kVgaPalette[e.index][1], e.g) << e.index;
    EXPECT_EQ(kVgaPalette[e.index][2], e.b) << e.index;
  }
  // Captions show light by a higher index, so these greys must rise strictly; the first comparison
  // is 17 with 16.
  for (int i = 17; i < 32; ++i) EXPECT_GT(kVgaPalette[i][0], kVgaPalette[i - 1][0]) << i;
}

}  // namespace
