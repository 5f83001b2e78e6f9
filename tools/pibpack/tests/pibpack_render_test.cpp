// render: the pictures hold the planes they came from, pixel for pixel.
#include <gtest/gtest.h>

#include "case_name.h"
#include "pibpack_support.h"
#include "render.h"

namespace {

// The shade the calculator shows for a bitmap index: only 0, 8 and 7 count.
Rgb Shown(int index) {
  switch (index) {
    case 0:
      return {0, 0, 0};
    case 8:
      return {0x55, 0x55, 0x55};
    case 7:
      return {0xAA, 0xAA, 0xAA};
    default:
      return {0xFF, 0xFF, 0xFF};
  }
}

struct PictureCase {
  const char* file;
  int width, height;
  std::function<bool(int, int)> shown;  ///< pixels that come from a plane
  std::function<Rgb(int, int)> expected;
  friend void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.file; }
};

const PictureCase kPictures[] = {
    {"level01-look.png", 256, 52, [](int, int) { return true; },
     [](int x, int y) { return Shown(FixtureLook(x, y)); }},
    {"level01-hard.png", 256, 52, [](int, int) { return true; },
     [](int x, int y) {
       return FixtureHard(x, y) == 0 ? Rgb{0, 0, 0} : Rgb{0xFF, 0xFF, 0xFF};
     }},
    {"level01-anim.png", 72, 8, [](int x, int) { return x % 9 != 8; },
     [](int x, int y) { return Shown(FixtureAnim(x, y)); }},
};

class RenderedPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(RenderedPicture, HoldsThePlanesAtEveryScale) {
  const PictureCase& c = GetParam();
  ScratchDir dir;
  std::string pack = BuildPack(dir, {{"a.txt", kFixturePictures}});
  ASSERT_FALSE(pack.empty());
  for (int scale : {1, 3}) {
    std::string out = dir / ("s" + std::to_string(scale));
    ProgramRun render =
        RunPibpack({"render", pack, "-o", out, "--scale", std::to_string(scale)}, dir.path());
    ASSERT_EQ(render.status, 0) << render.err;
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPng(out + "/" + c.file, &picture, &error)) << error;
    ASSERT_EQ(picture.width, c.width * scale);
    ASSERT_EQ(picture.height, c.height * scale);
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (c.shown(x / scale, y / scale) &&
            !(picture.at(x, y) == c.expected(x / scale, y / scale)))
          ++wrong;
    EXPECT_EQ(wrong, 0) << c.file << " at scale " << scale;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RenderedPicture, testing::ValuesIn(kPictures), CaseName());

TEST(RenderedSheet, ShowsTheLookAndMarksTheObjects) {
  ScratchDir dir;
  std::string pack =
      BuildPack(dir, {{"a.txt", kFixturePictures + std::string("startx1 = 40\nstarty1 = 10\n"
                                                               "endx1 = 200\nendy1 = 30\n"
                                                               "flamex1 = 120\nflamey1 = 20\n"
                                                               "flame1direction = left\n")}});
  ASSERT_FALSE(pack.empty());
  const int scale = 2;
  ProgramRun render = RunPibpack({"render", pack, "-o", "out", "--scale", "2"}, dir.path());
  ASSERT_EQ(render.status, 0) << render.err;
  Picture sheet;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "out/level01-sheet.png", &sheet, &error)) << error;
  const int margin = 8 * scale;
  auto look = [&](int x, int y) { return sheet.at(margin + x * scale, margin + y * scale); };
  // The look shows through everywhere but under the few marks and labels.
  int marked = 0, wrong = 0;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 256; ++x) {
      const Rgb& shown = look(x, y);
      if (shown == Shown(FixtureLook(x, y))) continue;
      bool mark = shown == kDoorColour || shown == kExitColour || shown == kFlameColour ||
                  shown == kBackground;
      ++(mark ? marked : wrong);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(marked, 256 * 52 / 50);
  // Door: a 16 x 8 box whose middle is x; exit: 8 x 8 above y; flame: 16 x 8
  // from its corner, as it points sideways.
  struct Mark {
    int x, y;
    Rgb colour;
  };
  const Mark marks[] = {
      {40 - 8, 10 + 4, kDoorColour}, {200 - 4, 30 - 4, kExitColour}, {120, 20 + 4, kFlameColour}};
  for (const Mark& m : marks) {
    const Rgb& left = sheet.at(margin + m.x * scale - 1, margin + m.y * scale);
    EXPECT_TRUE(left == m.colour) << m.x << "," << m.y;
  }
  const Rgb& flameRight = sheet.at(margin + (120 + 16) * scale, margin + 24 * scale);
  EXPECT_TRUE(flameRight == kFlameColour);
}

}  // namespace
