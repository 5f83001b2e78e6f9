// Fuzz target: the bitmap import on arbitrary bytes, given as the look,
// hardness and animation bitmap. The frame buffer and the record's planes must
// be exactly what the bytes say; a placement taken from the bytes themselves
// must wrap inside the plane as the bytes, written one after another, say.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/piblev.h"
#include "driver/chain.h"
#include "image/bitmap.h"
#include "vga.h"

// The checks below are the target's own: their branches are no coverage to chase.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

// The byte at `offset` of the file as the import reads it: 255 past the end.
NO_COVERAGE static BYTE FileByte(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  return offset < size ? data[offset] : 0xFF;
}

// The pixel data of the file: everything from byte 118 on.
static void PlaceFile(const std::uint8_t* data, std::size_t size, Placement at) {
  std::size_t skip = size < kBitmapDataOffset ? size : kBitmapDataOffset;
  PlaceBitmapRows(data + skip, size - skip, at);
}

// Checks one picture on the screen against the file's bytes.
NO_COVERAGE static void CheckPicture(const std::uint8_t* data, std::size_t size, Placement at) {
  for (int stored = 0; stored < at.height; ++stored) {
    int row = at.height - 1 - stored;
    for (int x = 0; x < at.width; x += 2) {
      BYTE b = FileByte(data, size, kBitmapDataOffset + stored * (at.width / 2) + x / 2);
      const BYTE* pixel = graph_mem + at.where + row * kScreenWidth + x;
      if (pixel[0] != b >> 4 || pixel[1] != (b & 15)) {
        std::fprintf(stderr, "pixel %d,%d of the picture at %u is wrong\n", x, row, at.where);
        std::abort();
      }
    }
  }
}

// Checks a plane against the picture it was cut from.
NO_COVERAGE static void CheckPlane(WORD screen, WORD plane, BYTE col1, BYTE col2, int bytesWide,
                                   int rows) {
  for (int y = 0; y < rows; ++y)
    for (int c = 0; c < bytesWide; ++c)
      for (int i = 0; i < 8; ++i) {
        BYTE pixel = graph_mem[screen + y * kScreenWidth + 8 * c + i];
        bool set = BufI[plane + y * bytesWide + c] >> (7 - i) & 1;
        if (set != (pixel == col1 || pixel == col2)) {
          std::fprintf(stderr, "plane at %u, row %d, byte %d, bit %d is wrong\n", plane, y, c, i);
          std::abort();
        }
      }
}

// Any placement, offsets wrapping at 16 bits: the screen must be what writing
// the pixels one after another, in the order of the bytes, leaves.
NO_COVERAGE static void CheckAnyPlacement(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return;
  // Bytes 2-5 (a BMP's file size) choose the place; widths stay small enough to be quick.
  Placement at{static_cast<WORD>(data[2] | data[3] << 8), static_cast<WORD>(2 * data[4]), data[5]};
  static BYTE expected[kFrameBufferSize];
  for (std::size_t i = 0; i < kFrameBufferSize; ++i)
    graph_mem[i] = expected[i] = static_cast<BYTE>(i * 7);
  PlaceFile(data, size, at);
  std::size_t offset = kBitmapDataOffset;
  for (int stored = 0; stored < at.height; ++stored) {
    WORD row = static_cast<WORD>(at.where + (at.height - 1 - stored) * kScreenWidth);
    for (int x = 0; x < at.width; x += 2) {
      BYTE b = FileByte(data, size, offset++);
      expected[static_cast<WORD>(row + x)] = b >> 4;
      expected[static_cast<WORD>(row + x + 1)] = b & 15;
    }
  }
  if (std::memcmp(graph_mem, expected, kFrameBufferSize) != 0) {
    std::fprintf(stderr, "the picture placed at %u, %u x %u, is wrong\n", at.where, at.width,
                 at.height);
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetBuildState();
  vga_setmode(kGraphicsMode);
  PlaceFile(data, size, kLookPicture);
  CutLookPlanes();
  PlaceFile(data, size, kHardPicture);
  CutHardPlane();
  PlaceFile(data, size, kStripPicture);
  CutFramePlanes();
  CheckPicture(data, size, kLookPicture);
  CheckPicture(data, size, kHardPicture);
  CheckPicture(data, size, kStripPicture);
  CheckPlane(kLookScreen, kLookPlane1, 0, 8, 32, kPictureHeight);
  CheckPlane(kLookScreen, kLookPlane2, 0, 7, 32, kPictureHeight);
  CheckPlane(kHardScreen, kHardPlane, 0, 0, 32, kPictureHeight);
  for (int k = 0; k < 8; ++k) {
    CheckPlane(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 16 * k), 0,
               8, 1, kStripHeight);
    CheckPlane(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 8 + 16 * k),
               0, 7, 1, kStripHeight);
  }
  CheckAnyPlacement(data, size);
  return 0;
}
