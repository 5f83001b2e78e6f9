// Bitmap import: pixels into the frame buffer, planes out of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bitmap.h"
#include "console.h"
#include "test_support.h"
#include "vga.h"

namespace {

// Imports three pictures made by the given pixel functions.
struct Import {
  ScratchDir dir;
  std::string console;

  Import(const std::function<int(int, int)>& look, const std::function<int(int, int)>& hard,
         const std::function<int(int, int)>& strip) {
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, look));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, hard));
    WriteFile(dir / "strip.bmp", MakeBmp(72, 8, strip));
    Run();
  }
  void Run() {
    ResetBuildState();
    std::strcpy(Look, (dir / "look.bmp").c_str());
    std::strcpy(Hard, (dir / "hard.bmp").c_str());
    std::strcpy(Wave, (dir / "strip.bmp").c_str());
    ConsoleCapture capture;
    vga_setmode(kGraphicsMode);
    ImportBitmaps();
    console = capture.text();
  }
};

int White(int, int) { return 15; }

TEST(BitmapImport, DrawsEachPictureAtItsPlaceTheRightWayUp) {
  Import import([](int x, int y) { return (x + 3 * y) % 16; }, [](int x, int y) { return (x ^ y) & 15; },
                [](int x, int y) { return (x * y) % 16; });
  EXPECT_EQ(import.console, "");
  for (int y : {0, 1, 25, 51})
    for (int x : {0, 1, 2, 130, 255}) {
      EXPECT_EQ(graph_mem[y * 320 + x], (x + 3 * y) % 16) << x << "," << y;
      EXPECT_EQ(graph_mem[(100 + y) * 320 + x], (x ^ y) & 15) << x << "," << y;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 72; ++x) EXPECT_EQ(graph_mem[(180 + y) * 320 + x], (x * y) % 16);
  // Everything else stays black from the mode switch.
  EXPECT_EQ(graph_mem[52 * 320], 0);
  EXPECT_EQ(graph_mem[10 * 320 + 256], 0);
  EXPECT_EQ(graph_mem[180 * 320 + 72], 0);
}

TEST(BitmapImport, CodesShadesIntoPlanesByIndex) {
  // One pixel of each interesting index at the start of the top row.
  const int indexes[8] = {0, 8, 7, 15, 0, 1, 9, 0};
  Import import([&](int x, int y) { return y == 0 && x < 8 ? indexes[x] : 15; },
                [&](int x, int y) { return y == 0 && x < 8 ? indexes[x] : 15; }, White);
  EXPECT_EQ(BufI[kLookPlane1], 0b11001001);  // 0 and 8
  EXPECT_EQ(BufI[kLookPlane2], 0b10101001);  // 0 and 7
  EXPECT_EQ(BufI[kHardPlane], 0b10001001);   // 0 only
}

TEST(BitmapImport, KeepsBitOrderAndRowOrder) {
  // Black at the top-left and top-right pixels and along the bottom row
  // (the first row stored in the file).
  auto corners = [](int x, int y) { return (y == 0 && (x == 0 || x == 255)) || y == 51 ? 0 : 15; };
  Import import(corners, corners, White);
  EXPECT_EQ(BufI[0], 0x80);
  EXPECT_EQ(BufI[31], 0x01);
  for (int plane : {kLookPlane1, kLookPlane2, kHardPlane}) {
    for (int i = 1632; i < 1664; ++i) EXPECT_EQ(BufI[plane + i], 0xFF) << plane << " " << i;
    EXPECT_EQ(BufI[plane + 1631], 0);
  }
}

TEST(BitmapImport, CutsEightFramesAndSkipsTheColumnsBetween) {
  // Frame k has black pixels in row k only; the separator columns are black all over.
  Import import(White, White, [](int x, int y) { return x % 9 == 8 || (y == x / 9) ? 0 : 15; });
  for (int k = 0; k < 8; ++k)
    for (int row = 0; row < 8; ++row) {
      BYTE expected = row == k ? 0xFF : 0;
      EXPECT_EQ(BufI[kAnimFrames + 16 * k + row], expected) << k << " " << row;
      EXPECT_EQ(BufI[kAnimFrames + 16 * k + 8 + row], expected) << k << " " << row;
    }
}

TEST(BitmapImport, BytesMissingAtTheEndReadAsWhite) {
  Import import([](int, int) { return 0; }, White, White);
  std::string look = ReadFile(import.dir / "look.bmp");
  WriteFile(import.dir / "look.bmp", look.substr(0, 118 + 128 * 2 + 5));  // 2 rows and 10 pixels
  import.Run();
  EXPECT_NE(import.console.find("Warning : "), std::string::npos);
  // The first stored rows are the bottom rows of the picture.
  EXPECT_EQ(BufI[kLookPlane1 + 51 * 32], 0xFF);
  EXPECT_EQ(BufI[kLookPlane1 + 49 * 32], 0xFF);
  EXPECT_EQ(BufI[kLookPlane1 + 49 * 32 + 1], 0xC0);
  EXPECT_EQ(BufI[kLookPlane1 + 48 * 32], 0);
  EXPECT_EQ(graph_mem[0], 15);
}

struct HeaderCase {
  int offset;          // header byte to change
  unsigned value;      // little-endian, `size` bytes
  int size;
  const char* warning;
};

TEST(BitmapImport, WarnsAboutHeadersThatContradictTheReading) {
  for (const HeaderCase& c :
       {HeaderCase{0, 'X', 1, "not a BMP file"},
        HeaderCase{28, 8, 2, "8 bits per pixel, not 4"},
        HeaderCase{30, 2, 4, "compressed (method 2)"},
        HeaderCase{10, 122, 4, "pixel data at byte 122, not 118"},
        HeaderCase{18, 320, 4, "320 pixels wide, not 256"},
        HeaderCase{22, 40, 4, "40 rows, fewer than 52"},
        HeaderCase{22, 0xFFFFFFCCu, 4, "rows stored top-down"}}) {
    Import import(White, White, White);
    std::string look = ReadFile(import.dir / "look.bmp");
    for (int i = 0; i < c.size; ++i) look[static_cast<std::size_t>(c.offset + i)] = static_cast<char>(c.value >> (8 * i));
    WriteFile(import.dir / "look.bmp", look);
    import.Run();
    EXPECT_EQ(import.console, "Warning : " + (import.dir / "look.bmp") + ": " + c.warning +
                                  "; it is read as 256 x 52 pixels at 4 bits per pixel from byte "
                                  "118\n");
    // The picture is still read as the file's bytes say.
    EXPECT_EQ(graph_mem[0], 15);
  }
}

TEST(FrameBuffer, OffsetsWrapAt16Bits) {
  vga_setmode(kGraphicsMode);
  graph_mem[0] = 9;
  graph_mem[64000] = 7;  // invisible tail
  BufI[0] = 0;
  SaveRAW(65535, 0, 9, 9, 1, 1);  // pixel 65535, then 0..6 after the wrap
  EXPECT_EQ(BufI[0], 0x40);
  vga_setmode(kGraphicsMode);
  EXPECT_EQ(graph_mem[64000], 0);
}

}  // namespace
