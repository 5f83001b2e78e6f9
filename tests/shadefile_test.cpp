// Reading one picture file into the shades the game shows, through the import.
#include "image/shadefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stop.h"
#include "driver/chain.h"
#include "test_support.h"
#include "vga.h"

namespace {

struct Read {
  bool read;
  std::vector<BYTE> shades;
  ShadeFileFindings found;
};

Read ReadShades(const std::string& path, WORD width = 256, BYTE height = 52) {
  Read r;
  r.shades.assign(std::size_t{width} * height, 99);
  r.read = ReadPictureShades(path.c_str(), width, height, r.shades.data(), &r.found);
  return r;
}

// The example level 1's pictures saved in every form the designers' tools
// write: each reads as the example's own 16-colour file does.
TEST(ReadPictureShades, ReadsEveryFormOfAPictureAsTheExactFile) {
  ResetBuildState();
  const std::string dir = SourcePath("tests/fixtures/pictures");
  int forms = 0;
  for (const char* kind : {"look", "hard", "anim"}) {
    const bool strip = std::strcmp(kind, "anim") == 0;
    const WORD width = strip ? 72 : 256;
    const BYTE height = strip ? 8 : 52;
    const Read exact =
        ReadShades(SourcePath("examples/level1-" + std::string(kind) + ".bmp"), width, height);
    ASSERT_TRUE(exact.read) << exact.found.error;
    for (const std::string& name : ListDirectory(dir)) {
      if (name.find(std::string("-") + kind + ".") == std::string::npos) continue;
      SCOPED_TRACE(name);
      const Read form = ReadShades(dir + "/" + name, width, height);
      ASSERT_TRUE(form.read) << form.found.error;
      // ImageMagick's 16-colour BMP3 has the exact layout and a table in its
      // own order: read by index, with a warning, it shows other shades.
      if (name.find("-exact-") != std::string::npos) {
        EXPECT_NE(form.shades, exact.shades);
        EXPECT_NE(std::string(form.found.warnings).find("the colour table does not match"),
                  std::string::npos);
        continue;
      }
      EXPECT_EQ(form.shades, exact.shades);
      ++forms;
    }
  }
  EXPECT_GT(forms, 60);
}

TEST(ReadPictureShades, GivesEachIndexTheShadeTheGameShows) {
  ResetBuildState();
  ScratchDir dir;
  WriteFile(dir / "look.bmp", MakeBmp(256, 52, [](int x, int y) { return (x + y) % 16; }));
  const Read r = ReadShades(dir / "look.bmp");
  ASSERT_TRUE(r.read) << r.found.error;
  EXPECT_STREQ(r.found.warnings, "");
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 256; ++x) {
      const int index = (x + y) % 16;
      const int shade = index == 0 || index == 7 || index == 8 ? index : 15;
      ASSERT_EQ(r.shades[y * 256 + x], shade) << x << "," << y;
    }
}

TEST(ReadPictureShades, PrintsNothingAndLeavesTheScreenAndTheStopAsTheyWere) {
  ResetBuildState();
  ScratchDir dir;
  WriteFile(dir / "text.bmp", "; not a picture\n");
  WriteFile(dir / "look.bmp", MakeBmp(256, 52, [](int, int) { return 0; }));
  for (bool stopped : {false, true}) {
    for (const char* name : {"text.bmp", "look.bmp"}) {
      SCOPED_TRACE(name);
      ResetStop();
      if (stopped) Stop();
      for (unsigned i = 0; i < kFrameBufferSize; ++i) graph_mem[i] = static_cast<BYTE>(i * 7);
      ConsoleCapture capture;
      ReadShades(dir / name);
      EXPECT_EQ(capture.text(), "");
      EXPECT_EQ(Stopped(), stopped);
      for (unsigned i = 0; i < kFrameBufferSize; ++i)
        ASSERT_EQ(graph_mem[i], static_cast<BYTE>(i * 7)) << i;
    }
  }
  ResetStop();
}

TEST(ReadPictureShades, SaysWhyAPictureIsRefused) {
  ResetBuildState();
  ScratchDir dir;
  WriteFile(dir / "script.txt", "; PibblerZ level\nlookbmp = a.bmp\n");
  WriteFile(dir / "strip.bmp", MakeBmp(72, 8, [](int, int) { return 0; }));
  WriteFile(dir / "empty.png", "");
  std::string png = ReadFile(SourcePath("tests/fixtures/pictures/pil-png-rgb-look.png"));
  WriteFile(dir / "cut.png", png.substr(0, png.size() / 2));
  const std::pair<std::string, std::string> kCases[] = {
      {"missing.bmp",
       "\"" + (dir / "missing.bmp") + "\": can't be opened: No such file or directory"},
      {"script.txt", "\"" + (dir / "script.txt") +
                         "\": not a picture: text beginning \"; PibblerZ level\"; piblev reads PNG "
                         "and BMP pictures"},
      {"strip.bmp", "\"" + (dir / "strip.bmp") +
                        "\": this 4-bit BMP picture is 72 x 8 pixels, not the 256 x 52 needed"},
      {"cut.png", "\"" + (dir / "cut.png") + "\": can't read this "},
      {".", "\"" + (dir / ".") + "\": can't be opened: Is a directory"},
  };
  for (const auto& [name, error] : kCases) {
    SCOPED_TRACE(name);
    const Read r = ReadShades(dir / name);
    EXPECT_FALSE(r.read);
    EXPECT_EQ(std::string(r.found.error).substr(0, error.size()), error);
    EXPECT_EQ(r.shades, std::vector<BYTE>(r.shades.size(), 99)) << "no pixel written";
  }
}

TEST(ReadPictureShades, PassesTheImportsWarningsOn) {
  ResetBuildState();
  ScratchDir dir;
  WriteFile(dir / "short.bmp", MakeBmp(256, 40, [](int, int) { return 0; }));
  const Read r = ReadShades(dir / "short.bmp");
  ASSERT_TRUE(r.read) << r.found.error;
  EXPECT_NE(std::string(r.found.warnings).find("40 rows, fewer than 52"), std::string::npos)
      << r.found.warnings;
  // The rows a short file lacks read as white, the top ones: its rows are stored bottom first.
  EXPECT_EQ(r.shades[0], 15);
  EXPECT_EQ(r.shades[51 * 256], 0);
}

}  // namespace
