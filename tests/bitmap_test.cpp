// Bitmap import: pixels into the frame buffer, planes out of it.
#include "image/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bmp_forms.h"
#include "case_name.h"
#include "core/piblev.h"
#include "core/stop.h"
#include "driver/chain.h"
#include "report/console.h"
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
  Import import([](int x, int y) { return (x + 3 * y) % 16; },
                [](int x, int y) { return (x ^ y) & 15; },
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
  EXPECT_NE(import.console.find("piblev: warning: "), std::string::npos);
  // The first stored rows are the bottom rows of the picture.
  EXPECT_EQ(BufI[kLookPlane1 + 51 * 32], 0xFF);
  EXPECT_EQ(BufI[kLookPlane1 + 49 * 32], 0xFF);
  EXPECT_EQ(BufI[kLookPlane1 + 49 * 32 + 1], 0xC0);
  EXPECT_EQ(BufI[kLookPlane1 + 48 * 32], 0);
  EXPECT_EQ(graph_mem[0], 15);
}

struct HeaderCase {
  const char* what;
  int offset;      // header byte to change
  unsigned value;  // little-endian, `size` bytes
  int size;
  const char* kind;  // "warning", "error", or null when nothing is printed
  const char* text;  // what follows the file name
};

// One header field changed in an exact 16-colour file: a file that keeps the
// layout warns where its rows run short; one that leaves it is read by its
// colours or stops the build, saying why.
TEST(BitmapImport, HeaderFieldsChooseTheWayAFileIsRead) {
  auto look = [](int x, int y) { return (x / 8 + y) % 3 ? 15 : (y < 26 ? 0 : 8); };
  const HeaderCase cases[] = {
      {"fewer rows", 22, 40, 4, "warning",
       "40 rows, fewer than 52; it is read as 256 x 52 pixels at 4 bits per pixel from byte 118"},
      {"rows top-down", 22, 0xFFFFFFCCu, 4, nullptr, nullptr},
      {"not a BMP", 0, 'X', 1, "error",
       "not a picture: it begins with the bytes 58 4D 76 1A 00 00 00 00; piblev reads PNG and "
       "BMP pictures"},
      {"8 bits a pixel", 28, 8, 2, "error",
       "can't read this 8-bit BMP picture: its pixel data ends after 6656 of its 13312 bytes"},
      {"pixel data further on", 10, 122, 4, "error",
       "can't read this 4-bit BMP picture: its pixel data ends after 6652 of its 6656 bytes"},
      {"wider", 18, 320, 4, "error",
       "this 4-bit BMP picture is 320 x 52 pixels, not the 256 x 52 needed"},
      {"JPEG inside", 30, 4, 4, "error",
       "a BMP picture with JPEG compression, which piblev does not read"},
  };
  for (const HeaderCase& c : cases) {
    Import import(look, White, White);
    std::string file = ReadFile(import.dir / "look.bmp");
    for (int i = 0; i < c.size; ++i)
      file[static_cast<std::size_t>(c.offset + i)] = static_cast<char>(c.value >> (8 * i));
    WriteFile(import.dir / "look.bmp", file);
    import.Run();
    // No script named the picture here: the line names the program.
    const std::string expected = c.kind ? "piblev: " + std::string(c.kind) + ": \"" +
                                              import.dir / "look.bmp\": " + c.text + "\n"
                                        : "";
    EXPECT_EQ(import.console, expected) << c.what;
    const bool stops = c.kind && std::string(c.kind) == "error";
    EXPECT_EQ(Stopped(), stops) << c.what;
    if (stops) continue;
    // The rows are read as stored, whatever the height says; stored
    // top-down, they are the picture upside down.
    const bool flipped = c.value == 0xFFFFFFCCu;
    for (int y : {0, 25, 26, 51})
      for (int x : {0, 8, 16})
        EXPECT_EQ(graph_mem[y * 320 + x], look(x, flipped ? 51 - y : y))
            << c.what << " " << x << "," << y;
  }
  ResetStop();
}

struct TableCase {
  const char* what;
  std::vector<std::pair<int, unsigned>> entries;  // index, 0xRRGGBB
  const char* contradictions;                     // null: no warning
};

// An exact-layout file keeps its indexes whatever its colour table says; a
// table that gives a used index another shade than the game shows warns.
TEST(BitmapImport, WarnsWhereTheColourTableContradictsTheShades) {
  auto look = [](int x, int y) {
    const int used[] = {0, 8, 7, 15, 1};
    return used[(x + y) % 5];
  };
  const unsigned kWindows[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                 0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  std::vector<std::pair<int, unsigned>> windows;
  for (int i = 0; i < 16; ++i) windows.emplace_back(i, kWindows[i]);
  const TableCase cases[] = {
      {"the standard VGA table", {}, nullptr},
      {"the Windows table", windows, nullptr},
      {"an unused index of another shade", {{9, 0x000000}}, nullptr},
      {"index 8 white", {{8, 0xFFFFFF}}, "index 8 is #FFFFFF, white, but the game shows dark grey"},
      {"index 1 black", {{1, 0x000000}}, "index 1 is #000000, black, but the game shows white"},
      {"VGA and Windows colours mixed", {{1, 0x800000}, {7, 0xC0C0C0}, {8, 0x555555}}, nullptr},
      {"two indexes",
       {{0, 0xFFFFFF}, {7, 0x404040}},
       "index 0 is #FFFFFF, white, but the game shows black; index 7 is #404040, dark grey, but "
       "the game shows light grey"},
  };
  for (const TableCase& c : cases) {
    Import import(look, White, White);
    std::string file = ReadFile(import.dir / "look.bmp");
    for (const auto& [index, colour] : c.entries)
      for (int k = 0; k < 3; ++k)
        file[54 + 4 * index + k] = static_cast<char>(colour >> (8 * k));  // blue first
    WriteFile(import.dir / "look.bmp", file);
    import.Run();
    EXPECT_EQ(import.console,
              c.contradictions
                  ? "piblev: warning: \"" +
                        import.dir /
                            "look.bmp\": the colour table does not match the "
                            "shades of its indexes: " +
                        c.contradictions +
                        "; the pixels are read by index. Saved as PNG or as a 24-bit BMP, the "
                        "picture is read by its colours\n"
                  : "")
        << c.what;
    for (int y = 0; y < 52; ++y)
      for (int x = 0; x < 256; ++x)
        ASSERT_EQ(graph_mem[y * 320 + x], look(x, y)) << c.what << " " << x << "," << y;
  }
}

// ImageMagick's 16-colour BMP3 of a picture in the Windows greys has the
// exact layout and a table of its own order: read by index, it warns.
TEST(BitmapImport, ImageMagicksOwnTableInTheExactLayout) {
  const std::string path = SourcePath("tests/fixtures/pictures/imwin-bmp4-v3-exact-look.bmp");
  const std::string file = ReadFile(path);
  ASSERT_EQ(file.size(), 6774u);
  vga_setmode(kGraphicsMode);
  ConsoleCapture capture;
  LoadBMP(kLookScreen, path.c_str(), 256, 52);
  EXPECT_EQ(capture.text(),
            "piblev: warning: \"" + std::string(Shorten(path.c_str())) +
                "\": the colour table does not match the shades of its indexes: index 1 is "
                "#808080, dark grey, but the game shows white; index 2 is #C0C0C0, light grey, "
                "but the game shows white; the pixels are read by index. Saved as PNG or as a "
                "24-bit BMP, the picture is read by its colours\n");
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 256; ++x) {
      const BYTE pair = static_cast<BYTE>(file[118 + (51 - y) * 128 + x / 2]);
      ASSERT_EQ(graph_mem[y * 320 + x], x % 2 ? pair & 15 : pair >> 4) << x << "," << y;
    }
}

// Random bytes, the same for every run.
std::vector<BYTE> Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<BYTE> bytes(size);
  for (BYTE& b : bytes) b = static_cast<BYTE>(random());
  return bytes;
}

// Fills the whole 64 KiB plane with a pattern, so that every byte a
// placement must leave alone is told from one it wrote.
std::vector<BYTE> FillPlane() {
  for (unsigned i = 0; i < kFrameBufferSize; ++i) graph_mem[i] = static_cast<BYTE>(i * 7 + 3);
  return std::vector<BYTE>(graph_mem, graph_mem + kFrameBufferSize);
}

// The plane after placing `rows` the plain way: one byte after another, two
// pixels each, every offset taken modulo 65536.
std::vector<BYTE> PlacedByHand(std::vector<BYTE> plane, const std::vector<BYTE>& rows,
                               std::size_t size, Placement at) {
  std::size_t next = 0;
  for (int stored = 0; stored < at.height; ++stored) {
    unsigned row = at.where + (at.height - 1 - stored) * 320u;
    for (unsigned x = 0; x < at.width; x += 2) {
      BYTE b = next < size ? rows[next] : 0xFF;
      ++next;
      plane[(row + x) & 0xFFFF] = b >> 4;
      plane[(row + x + 1) & 0xFFFF] = b & 15;
    }
  }
  return plane;
}

struct PlaceCase {
  const char* what;
  Placement at;
  std::size_t size;  ///< bytes of row data there are
};

const PlaceCase kPlaceCases[] = {
    {"look", {0, 256, 52}, 128 * 52},
    {"strip, a short block at each row's end", {57600, 72, 8}, 36 * 8},
    {"row across the end of the plane", {65536 - 100, 256, 3}, 128 * 3},
    {"rows into the invisible tail and round to the top", {63000, 320, 12}, 160 * 12},
    {"data ending inside a block", {100, 40, 10}, 20 * 3 + 7},
    {"data ending on a block edge", {1000, 256, 4}, 128 + 32},
    {"no data at all: white", {5000, 64, 5}, 0},
    {"wider than the screen, wrapping over itself", {65000, 1000, 70}, 500 * 70},
    {"two pixels a row", {319, 2, 255}, 255},
    {"no rows", {0, 256, 0}, 128},
    {"no width", {0, 0, 9}, 128},
};

TEST(PlaceBitmapRows, WritesWhatTheBytesSayOneAfterAnother) {
  for (const PlaceCase& c : kPlaceCases) {
    std::vector<BYTE> rows = Noise(c.size + 64, c.at.where);  // bytes past `size` must not be read
    std::vector<BYTE> expected = PlacedByHand(FillPlane(), rows, c.size, c.at);
    PlaceBitmapRows(rows.data(), c.size, c.at);
    std::size_t wrong = 0;
    while (wrong < kFrameBufferSize && graph_mem[wrong] == expected[wrong]) ++wrong;
    EXPECT_EQ(wrong, kFrameBufferSize) << c.what << ": first wrong offset " << wrong;
  }
}

TEST(PlaceBitmapRows, TakesNoDataAsAllWhite) {
  std::vector<BYTE> expected = FillPlane();
  for (int x = 0; x < 4; ++x) expected[kScreenWidth + x] = 15;
  PlaceBitmapRows(nullptr, 0, {kScreenWidth, 4, 1});
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), graph_mem));
}

// A picture bigger than LoadBMP reads at once (320 x 255 is 40800 bytes of
// rows) is read in slices and placed as a whole.
TEST(LoadBMP, ReadsBigPicturesInSlices) {
  for (int rows : {255, 120}) {
    ScratchDir dir;
    std::vector<BYTE> bytes = Noise(kBitmapDataOffset + 160 * rows, 7);
    std::string header = MakeBmp(320, rows, White).substr(0, kBitmapDataOffset);
    std::memcpy(bytes.data(), header.data(), header.size());
    WriteFile(dir / "big.bmp", std::string(bytes.begin(), bytes.end()));
    std::vector<BYTE> data(bytes.begin() + kBitmapDataOffset, bytes.end());
    std::vector<BYTE> expected = PlacedByHand(FillPlane(), data, data.size(), {640, 320, 255});
    ConsoleCapture capture;
    LoadBMP(640, (dir / "big.bmp").c_str(), 320, 255);
    std::size_t wrong = 0;
    while (wrong < kFrameBufferSize && graph_mem[wrong] == expected[wrong]) ++wrong;
    EXPECT_EQ(wrong, kFrameBufferSize) << rows << " rows: first wrong offset " << wrong;
  }
}

// The plane bytes cut the plain way: pixel after pixel, offsets wrapping.
std::vector<BYTE> CutByHand(WORD from, WORD to, BYTE col1, BYTE col2, BYTE bytesWide, BYTE rows) {
  std::vector<BYTE> record(BufI, BufI + kRecordBufferSize);
  for (unsigned y = 0; y < rows; ++y)
    for (unsigned c = 0; c < bytesWide; ++c) {
      BYTE bits = 0;
      for (unsigned i = 0; i < 8; ++i) {
        BYTE pixel = graph_mem[(from + y * 320u + 8 * c + i) & 0xFFFF];
        bits = static_cast<BYTE>(bits << 1 | (pixel == col1 || pixel == col2));
      }
      record[(to + y * bytesWide + c) & 0xFFFF] = bits;
    }
  return record;
}

struct CutCase {
  const char* what;
  WORD from, to;
  BYTE col1, col2, bytesWide, rows;
};

const CutCase kCutCases[] = {
    {"look plane", 0, 0, 0, 8, 32, 52},
    {"one colour", 32000, 3328, 0, 0, 32, 52},
    {"a frame, one byte a row", 57600 + 27, 4992 + 48, 0, 7, 1, 8},
    {"an odd number of bytes", 1234, 100, 3, 12, 5, 9},
    {"whole screen rows", 320, 6000, 15, 15, 40, 10},
    {"rows across the end of the plane", 65536 - 70, 200, 9, 1, 32, 3},
    {"rows in the invisible tail", 64100, 9000, 0, 8, 20, 4},
};

TEST(SaveRAW, CutsWhatThePixelsSay) {
  for (const CutCase& c : kCutCases) {
    std::vector<BYTE> pixels = Noise(kFrameBufferSize, c.from);
    for (unsigned i = 0; i < kFrameBufferSize; ++i) graph_mem[i] = pixels[i] & 15;
    std::vector<BYTE> before = Noise(kRecordBufferSize, c.to);
    std::memcpy(BufI, before.data(), kRecordBufferSize);
    std::vector<BYTE> expected = CutByHand(c.from, c.to, c.col1, c.col2, c.bytesWide, c.rows);
    SaveRAW(c.from, c.to, c.col1, c.col2, c.bytesWide, c.rows);
    std::size_t wrong = 0;
    while (wrong < kRecordBufferSize && BufI[wrong] == expected[wrong]) ++wrong;
    EXPECT_EQ(wrong, kRecordBufferSize) << c.what << ": first wrong record byte " << wrong;
  }
  ResetBuildState();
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
