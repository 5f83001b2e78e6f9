// Whole runs of the piblev program with `generate` where no window can open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "case_name.h"
#include "test_support.h"

namespace {

class NoDisplay : public testing::TestWithParam<const char*> {};

TEST_P(NoDisplay, IsFatalForAScriptWithGenerate) {
  ScratchDir dir;
  WriteFile(dir / "look.bmp", MakeBmp(256, 52, [](int x, int) { return x % 16; }));
  WriteFile(dir / "anim.bmp", MakeBmp(72, 8, [](int, int) { return 7; }));
  std::string script = "lookbmp = look.bmp\nhardbmp = look.bmp\nanimbmp = anim.bmp\ngenerate\n";
  WriteFile(dir / "level.txt", script);
  // SDL's drivers that show nothing (evdev reads input devices and opens a
  // window that no one sees), and one that does not exist.
  const char* saved = std::getenv("SDL_VIDEODRIVER");
  std::string keep = saved ? saved : "";
  setenv("SDL_VIDEODRIVER", GetParam(), 1);
  RunResult run = RunPiblev({"level.txt", "out.86s"}, dir.path(), "y\n");
  if (saved)
    setenv("SDL_VIDEODRIVER", keep.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");

  EXPECT_EQ(run.status, 1);
  const std::string fatal =
      "Loading 320x200x256 VGA mode...\r\nFatal error : Couldn't load SVGALIB :(\n\rError : ";
  std::string::size_type at = run.output.find(fatal);
  ASSERT_NE(at, std::string::npos) << run.output;
  std::string reason = run.output.substr(at + fatal.size());
  const std::string last =
      "piblev: nothing written to \"out.86s\": the build stopped at level 1, \"level.txt\" (0 "
      "warnings)\n";
  ASSERT_GT(reason.size(), last.size() + 1);
  EXPECT_EQ(reason.substr(reason.size() - last.size()), last);
  reason.resize(reason.size() - last.size());
  EXPECT_EQ(reason.find('\n'), reason.size() - 1)
      << "one line of reason, and nothing after it but the summary";
  // A driver that starts but shows nothing is refused in one and the same way
  // (by a piblev with SDL2).
  bool headless = std::string(GetParam()) != "no-such-driver";
  if (headless && reason.find("built without a display") == std::string::npos) {
    EXPECT_EQ(reason, std::string("There is no display to open a window on (SDL video driver \"") +
                          GetParam() + "\")\n");
  }
  EXPECT_FALSE(FileExists(dir / "out.86s"));
  EXPECT_EQ(ReadFile(dir / "level.txt"), script);
}

INSTANTIATE_TEST_SUITE_P(Drivers, NoDisplay,
                         testing::Values("offscreen", "dummy", "evdev", "no-such-driver"),
                         CaseName());

}  // namespace
