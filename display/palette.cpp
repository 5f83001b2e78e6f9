// The VGA default palette: the 16 standard colours, 16 greys, nine colour
// ramps of 24 hues (three saturations at three intensities), then 8 blacks.
// The adapter holds 6-bit levels; they are widened to 8 bits as the DAC shows them.
#include "palette.h"

namespace {

struct Palette {
  unsigned char rgb[256][3];
};

constexpr unsigned char Widen(int level) {
  return static_cast<unsigned char>(level << 2 | level >> 4);
}

// The standard colours are widened 6-bit levels like every other entry.
constexpr bool AreWidenedLevels(const unsigned char (&colours)[16][3]) {
  for (const auto& colour : colours)
    for (unsigned char value : colour)
      if (Widen(value >> 2) != value) return false;
  return true;
}
static_assert(AreWidenedLevels(kStandardColours));

constexpr unsigned char kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
// Each ramp steps through five levels from its lowest to its highest.
constexpr unsigned char kRampLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// Hue h of 24 around the circle blue, magenta, red, yellow, green, cyan:
// each channel is high, low or on its way between, in steps of 1-4.
constexpr int ChannelStep(int h, int channel) {
  // Where each channel rises (step counts up) and falls, in sixths of the circle.
  constexpr int kShape[3][6] = {
      {1, 2, 2, 3, 0, 0},  // red: rises, high, high, falls, low, low
      {0, 0, 1, 2, 2, 3},  // green
      {2, 3, 0, 0, 1, 2},  // blue
  };
  int sixth = h / 4, step = h % 4;
  switch (kShape[channel][sixth]) {
    case 0:
      return 0;
    case 1:
      return step;
    case 2:
      return 4;
    default:
      return 4 - step;
  }
}

constexpr Palette MakePalette() {
  Palette p{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p.rgb[i][c] = kStandardColours[i][c];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p.rgb[16 + i][c] = Widen(kGreys[i]);
  for (int ramp = 0; ramp < 9; ++ramp)
    for (int h = 0; h < 24; ++h)
      for (int c = 0; c < 3; ++c)
        p.rgb[32 + 24 * ramp + h][c] = Widen(kRampLevels[ramp][ChannelStep(h, c)]);
  return p;
}

constexpr Palette kTable = MakePalette();
static_assert(kTable.rgb[32][2] == 255 && kTable.rgb[32][0] == 0);    // 32 is blue
static_assert(kTable.rgb[36][0] == 255 && kTable.rgb[36][2] == 255);  // 36 magenta
static_assert(kTable.rgb[40][0] == 255 && kTable.rgb[40][2] == 0);    // 40 red
static_assert(kTable.rgb[44][1] == 255 && kTable.rgb[44][0] == 255);  // 44 yellow
static_assert(kTable.rgb[48][1] == 255 && kTable.rgb[48][0] == 0);    // 48 green
static_assert(kTable.rgb[52][2] == 255 && kTable.rgb[52][1] == 255);  // 52 cyan
static_assert(kTable.rgb[248][0] == 0 && kTable.rgb[255][2] == 0);

}  // namespace

const unsigned char (&kVgaPalette)[256][3] = kTable.rgb;
