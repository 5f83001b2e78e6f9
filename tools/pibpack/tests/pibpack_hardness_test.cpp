// pibpack hardness: the rule's hardness of a look, written as the builder's
// BMP writer lays it out, and the agreement with a hand-made hardness.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/bmpwrite.h"
#include "image/hardness_rule.h"
#include "image/shadefile.h"
#include "pibpack_support.h"

namespace {

// 13312, the figure that the agreement message spells out below.
constexpr std::size_t kPixels = 256 * 52;

// Reads a picture through the builder's own reader. The expectation doesn't stop the test, since a
// function returning a value can't use ASSERT; after a failed read the caller goes on with
// whatever the buffer holds.
std::vector<BYTE> Shades(const std::string& path) {
  std::vector<BYTE> shades(kPixels);
  ShadeFileFindings found;
  EXPECT_TRUE(ReadPictureShades(path.c_str(), 256, 52, shades.data(), &found)) << found.error;
  return shades;
}

// The expected file, made with the builder's writer, so the tests compare whole files byte for
// byte and not just pixels.
std::string Bmp(const std::vector<BYTE>& indexes) {
  std::string bmp(BMPFileSize(256, 52), '\0');
  WriteBMP(indexes.data(), 256, 52, reinterpret_cast<BYTE*>(bmp.data()));
  return bmp;
}

// An empty name gives the examples directory itself, which the first test passes as the place to
// run in.
std::string Example(const std::string& name) { return SourcePath("examples/" + name); }

TEST(PibpackHardness, WritesTheRulesHardnessOfEachExampleAndItsAgreement) {
  ScratchDir dir;
  for (int level : {1, 2, 3}) {
    const std::string stem = "level" + std::to_string(level);
    SCOPED_TRACE(stem);
    // Named through the scratch directory because the program runs among the examples, where a
    // bare name would put the output.
    const std::string out = dir / (stem + ".bmp");
    ProgramRun run = RunPibpack(
        {"hardness", stem + "-look.bmp", "--compare", stem + "-hard.bmp", out}, Example(""));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<BYTE> derived(kPixels);
    DeriveHardness(Shades(Example(stem + "-look.bmp")).data(), kPixels, kDefaultHardnessRule,
                   derived.data());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two binary files.
    EXPECT_TRUE(ReadFile(out) == Bmp(derived)) << "the builder's BMP writer's bytes";
    EXPECT_EQ(Shades(out), derived) << "read back as the builder reads it";
    const std::size_t same =
        CountHardnessAgreement(derived.data(), Shades(Example(stem + "-hard.bmp")).data(), kPixels);
    // The rule leaves some pixels for the designer to paint, but not most.
    EXPECT_GT(same, kPixels * 8 / 10);
    EXPECT_LT(same, kPixels);
    char share[16];
    // One decimal, as the program prints it: 12000 equal pixels would give 90.1.
    std::snprintf(share, sizeof share, "%.1f", 100.0 * same / kPixels);
    EXPECT_EQ(run.err, "pibpack: the rule agrees with \"" + stem + "-hard.bmp\" on " +
                           std::to_string(same) + " of 13312 pixels (" + share + " %)\n");
  }
}

TEST(PibpackHardness, DerivesWithTheShadesGivenAndReadsAnyFormOfTheLook) {
  ScratchDir dir;
  // Every case is checked against these shades, the two fixture pictures included, so those must
  // decode to the same look as the example.
  const std::vector<BYTE> look = Shades(Example("level1-look.bmp"));
  // Pairs the text given to --solid with the rule it must mean; shades combine as flags, and
  // "none" is the empty rule 0.
  const struct {
    const char* solid;
    HardnessRule rule;
    const char* look;
  } kCases[] = {
      {"black", kSolidBlack, "examples/level1-look.bmp"},
      {"dark,light", kSolidDarkGrey | kSolidLightGrey, "examples/level1-look.bmp"},
      {"white", kSolidWhite, "examples/level1-look.bmp"},
      {"none", 0, "examples/level1-look.bmp"},
      {"black,dark,light", kDefaultHardnessRule, "tests/fixtures/pictures/pil-png-rgb-look.png"},
      {"black", kSolidBlack, "tests/fixtures/pictures/im-bmp8-rle8-v5-look.bmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.solid) + " " + c.look);
    ProgramRun run =
        RunPibpack({"hardness", SourcePath(c.look), "--solid", c.solid, "out.bmp"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Without --compare there is no agreement to report, so standard error stays empty.
    EXPECT_EQ(run.err, "");
    std::vector<BYTE> derived(kPixels);
    DeriveHardness(look.data(), kPixels, c.rule, derived.data());
    EXPECT_TRUE(ReadFile(dir / "out.bmp") == Bmp(derived));
  }
}

TEST(PibpackHardness, ReplacesALinkAtTheOutputRatherThanWriteThroughIt) {
  ScratchDir dir;
  WriteFile(dir / "target.bmp", "keep");
  // The link's target is relative and resolves beside the link, in the scratch directory.
  ASSERT_EQ(symlink("target.bmp", (dir / "out.bmp").c_str()), 0);
  ProgramRun run = RunPibpack({"hardness", Example("level1-look.bmp"), "out.bmp"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "target.bmp"), "keep");
  // Had the link survived, this would read the four bytes of "keep" through it.
  EXPECT_EQ(ReadFile(dir / "out.bmp").size(), BMPFileSize(256, 52));
  // Also shows that no temporary file is left behind.
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"out.bmp", "target.bmp"}));
}

TEST(PibpackHardness, RefusesWhatItCantReadOrWriteAndLeavesTheOutputAlone) {
  ScratchDir dir;
  // Not a picture, just a marker whose survival shows that a refused run wrote nothing.
  WriteFile(dir / "old.bmp", "earlier");
  WriteFile(dir / "look.bmp", ReadFile(Example("level1-look.bmp")));
  WriteFile(dir / "script.txt", "; a level\nlookbmp = look.bmp\n");
  WriteFile(dir / "strip.bmp", ReadFile(Example("level1-anim.bmp")));
  // Each case has the arguments after "hardness", the exit status and the start of the message.
  // Status 2 is for a bad --solid value, 1 for trouble with the files.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } kCases[] = {
      {{"missing.png", "old.bmp"},
       1,
       "pibpack: \"missing.png\": can't be opened: No such file or directory\n"},
      {{"script.txt", "old.bmp"},
       1,
       "pibpack: \"script.txt\": not a picture: text beginning \"; a level\"; piblev reads PNG "
       "and BMP pictures\n"},
      {{"strip.bmp", "old.bmp"},
       1,
       "pibpack: \"strip.bmp\": this 4-bit BMP picture is 72 x 8 pixels, not the 256 x 52 "
       "needed\n"},
      {{"look.bmp", "--compare", "strip.bmp", "old.bmp"},
       1,
       "pibpack: \"strip.bmp\": this 4-bit BMP picture is 72 x 8 pixels, not the 256 x 52 "
       "needed\n"},
      {{"look.bmp", "--solid", "black,grey", "old.bmp"},
       2,
       "pibpack: --solid: \"grey\" is no shade; give black, dark, light and white, separated by "
       "commas, or none\n"},
      {{"look.bmp", "look.bmp"},
       1,
       "pibpack: \"look.bmp\" is the picture \"look.bmp\" that is read; write the hardness to a "
       "file of its own\n"},
      {{"look.bmp", "--compare", "old.bmp", "./old.bmp"},
       1,
       "pibpack: \"./old.bmp\" is the picture \"old.bmp\" that is read; write the hardness to a "
       "file of its own\n"},
      {{"look.bmp", "no/such/dir/out.bmp"}, 1, "pibpack: no/such/dir/out.bmp: "},
  };
  // The clash cases differ in spelling: "./old.bmp" must be recognised as "old.bmp". That file
  // isn't a picture either, so the expected message also fixes which complaint comes first.
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"hardness"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    ProgramRun run = RunPibpack(args, dir.path());
    EXPECT_EQ(run.status, c.status);
    // Only the beginning is compared, since the last case leaves out the system's reason after the
    // path.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "old.bmp"), "earlier");
    // Matters most where the look is also named as the output: it must come through unchanged.
    EXPECT_TRUE(ReadFile(dir / "look.bmp") == ReadFile(Example("level1-look.bmp")));
  }
  EXPECT_EQ(ListDirectory(dir.path()),
            (std::vector<std::string>{"look.bmp", "old.bmp", "script.txt", "strip.bmp"}));
}

}  // namespace
