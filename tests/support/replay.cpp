// Replays clicks on the scripted display and writes the frame buffer as the
// window must show it at the last position, as a PPM picture: the expected
// screen of the end-to-end picking test.
//
//   piblev_replay <first script> <output> <picture.ppm> x1 y1 ... xn yn
//
// Positions 1 to n - 1 are clicked; the pointer then rests at position n.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "display_double.h"
#include "driver/driver.h"
#include "palette.h"
#include "platform/platform.h"
#include "vga.h"

static const char* Picture;

static void WritePicture(const char*) {
  DiscardOutput();
  std::FILE* file = std::fopen(Picture, "wb");
  if (!file) _exit(1);
  std::fprintf(file, "P6\n%d %d\n255\n", kScreenWidth, kScreenHeight);
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i)
    std::fwrite(kVgaPalette[graph_mem[i]], 1, 3, file);
  _exit(std::fclose(file) == 0 ? 0 : 1);
}

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 4) % 2 != 0) {
    std::fprintf(stderr, "usage: %s <first script> <output> <picture.ppm> x1 y1 ... xn yn\n",
                 argv[0]);
    return 2;
  }
  Picture = argv[3];
  scripted::Reset();
  scripted::OnDry(WritePicture);
  int positions = (argc - 4) / 2;
  for (int i = 0; i < positions; ++i) {
    int x = std::atoi(argv[4 + 2 * i]), y = std::atoi(argv[5 + 2 * i]);
    if (i + 1 < positions)
      scripted::Click(x, y);
    else
      scripted::Pointer(x, y);
  }
  char* args[] = {argv[0], argv[1], argv[2], nullptr};
  RunBuilder(3, args);
  std::fprintf(stderr, "%s: the build ended before the last position was reached\n", argv[0]);
  return 1;
}
