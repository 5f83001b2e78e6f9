// Fuzz target: the bitmap import on arbitrary files. The frame buffer and
// the record's planes must be exactly what the file's bytes say.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap.h"
#include "console.h"
#include "stop.h"
#include "piblev.h"
#include "vga.h"

// The checks below are the target's own: their branches are no coverage to chase.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

static int FileDescriptor = -1;
static char FileName[64];

// The byte at `offset` of the file as the import reads it: 255 past the end.
NO_COVERAGE static BYTE FileByte(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  return offset < size ? data[offset] : 0xFF;
}

// Checks one picture on the screen against the file's bytes.
NO_COVERAGE static void CheckPicture(const std::uint8_t* data, std::size_t size, WORD where, WORD width,
                         BYTE height) {
  for (int stored = 0; stored < height; ++stored) {
    int row = height - 1 - stored;
    for (int x = 0; x < width; x += 2) {
      BYTE b = FileByte(data, size, kBitmapDataOffset + stored * (width / 2) + x / 2);
      const BYTE* pixel = graph_mem + where + row * kScreenWidth + x;
      if (pixel[0] != b >> 4 || pixel[1] != (b & 15)) {
        std::fprintf(stderr, "pixel %d,%d of the picture at %u is wrong\n", x, row, where);
        std::abort();
      }
    }
  }
}

// Checks a plane against the picture it was cut from.
NO_COVERAGE static void CheckPlane(WORD screen, WORD plane, BYTE col1, BYTE col2, int bytesWide, int rows) {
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FileDescriptor = memfd_create("bitmap", 0);
  if (FileDescriptor < 0) std::abort();
  std::snprintf(FileName, sizeof FileName, "/proc/self/fd/%d", FileDescriptor);
  Console = Diagnostics = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(FileDescriptor, 0) != 0 ||
      pwrite(FileDescriptor, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  ResetBuildState();
  std::strcpy(Look, FileName);
  std::strcpy(Hard, FileName);
  std::strcpy(Wave, FileName);
  vga_setmode(kGraphicsMode);
  ImportBitmaps();
  if (Stopped()) std::abort();  // the file is there: nothing may stop the import
  CheckPicture(data, size, kLookScreen, kPictureWidth, kPictureHeight);
  CheckPicture(data, size, kHardScreen, kPictureWidth, kPictureHeight);
  CheckPicture(data, size, kWaveScreen, kStripWidth, kStripHeight);
  CheckPlane(kLookScreen, kLookPlane1, 0, 8, 32, kPictureHeight);
  CheckPlane(kLookScreen, kLookPlane2, 0, 7, 32, kPictureHeight);
  CheckPlane(kHardScreen, kHardPlane, 0, 0, 32, kPictureHeight);
  for (int k = 0; k < 8; ++k) {
    CheckPlane(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 16 * k), 0,
               8, 1, kStripHeight);
    CheckPlane(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 8 + 16 * k),
               0, 7, 1, kStripHeight);
  }
  return 0;
}
