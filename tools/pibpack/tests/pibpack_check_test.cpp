// check: each rule fires on a small level that breaks it and stays quiet on
// one that comes as close as it may.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "check.h"
#include "pibpack_support.h"

namespace {

// A level record made by hand: one skill, nothing placed, no ground.
struct Level {
  // All zero at the start, which stands for no ground, no text and nothing placed.
  Record record{};
  // Slot 0 gets one skill so that the no-skills rule stays quiet in the cases about something
  // else.
  Level() {
    Set(0, 1);
    for (int slot : {kFlame1Start, kFlame2Start, kFlame3Start}) Set(slot, 255);
  }
  void Set(int slot, int value) { record[kParams + slot] = static_cast<BYTE>(value); }
  // A row of 256 pixels takes 32 bytes, with the leftmost pixel in the highest bit. Solid(57, 17)
  // sets bit 0x40 of byte 17 * 32 + 7 = 551. Nothing checks the range, so x must stay within 0 to
  // 255 and y within the picture.
  void Solid(int x, int y) { record[kHardPlane + y * 32 + x / 8] |= 0x80 >> (x % 8); }
  void Ground(int row) {
    for (int x = 0; x < 256; ++x) Solid(x, row);
  }
  // Writes no closing zero; the zeros of the fresh record end the text, which must therefore be
  // shorter than the field. Field 0 is the description and field 3 the third rating message.
  void Text(int field, const std::string& text) {
    std::copy(text.begin(), text.end(), record.begin() + kDescField + field * kTextFieldSize);
  }
  // Door, Exit and Flame set the first object of their kind; the others stay unplaced.
  void Door(int x, int y) { Set(kStartX1, x), Set(kStartY1, y); }
  void Exit(int x, int y) { Set(kEndX1, x), Set(kEndY1, y); }
  // A flame pointing up (start byte below 64) or sideways.
  void Flame(int x, int y, bool up) {
    Set(kFlameX1, x), Set(kFlameY1, y), Set(kFlame1Start, up ? 4 : 196);
  }
};

// One row of the table: `make` changes a fresh Level, so a case states only how it differs from a
// level without findings.
struct RuleCase {
  const char* name;
  std::function<void(Level&)> make;
  std::vector<std::string> rules;  ///< what CheckLevel must find, in order
  // GoogleTest finds this by its name and prints the case's name on a failure.
  friend void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }
};

// The exit of most cases stands on the ground at row 40.
void ExitOnGround(Level& l) {
  l.Ground(40);
  l.Exit(100, 40);
}

// Most rules come in pairs, one level just past the limit and one just within it. The picture is
// 52 rows high, so a sideways flame at row 44 covers rows 44 to 51 and fits. Sideways it is 16
// columns wide: from 240 it ends at 255 and fits, from 250 it would end at 265. Upright it is 16
// rows high and fits from row 36 but not from row 40.
const RuleCase kRuleCases[] = {
    {"nothing placed", [](Level&) {}, {}},
    {"exit at zero zero is not placed", [](Level& l) { l.Exit(0, 0); }, {}},
    {"exit on the ground", ExitOnGround, {}},

    {"exit below the picture", [](Level& l) { l.Exit(100, 80); }, {"off-picture"}},
    {"exit above the picture", [](Level& l) { l.Exit(100, 0); }, {"off-picture"}},
    {"door below the picture", [](Level& l) { l.Door(50, 60); }, {"off-picture"}},
    {"flame below the picture", [](Level& l) { l.Flame(50, 52, false); }, {"off-picture"}},
    {"flame on the bottom rows", [](Level& l) { l.Flame(50, 44, false); }, {}},

    {"sideways flame across the right edge", [](Level& l) { l.Flame(250, 20, false); }, {"edge"}},
    {"sideways flame up to the right edge", [](Level& l) { l.Flame(240, 20, false); }, {}},
    {"upright flame across the bottom edge", [](Level& l) { l.Flame(150, 40, true); }, {"edge"}},
    {"upright flame down to the bottom row", [](Level& l) { l.Flame(150, 36, true); }, {}},
    {"door across the left edge", [](Level& l) { l.Door(4, 10); }, {"edge"}},
    {"door up to the left edge", [](Level& l) { l.Door(8, 10); }, {}},
    {"exit across the top edge",
     [](Level& l) {
       // The ground at the exit's row keeps the exit-ground rule quiet, so that the edge is the
       // only finding.
       l.Ground(4);
       l.Exit(100, 4);
     },
     {"edge"}},

    {"exit in the air", [](Level& l) { l.Exit(100, 30); }, {"exit-ground"}},
    {"exit one row above the ground",
     [](Level& l) {
       // The ground must be in the exit's own row y; a row lower counts as open air.
       l.Ground(41);
       l.Exit(100, 40);
     },
     {"exit-ground"}},
    {"exit on the picture's bottom row", [](Level& l) { l.Exit(100, 52); }, {"exit-ground"}},
    {"exit with ground under its last column",
     [](Level& l) {
       // An exit at x = 100 stands on columns 96 to 103, and one solid pixel among them is enough.
       // The next case puts the pixel at 104, the first column outside.
       l.Solid(103, 40);
       l.Exit(100, 40);
     },
     {}},
    {"exit with ground just beside it",
     [](Level& l) {
       l.Solid(104, 40);
       l.Exit(100, 40);
     },
     {"exit-ground"}},

    {"door in the rock",
     [](Level& l) {
       // Column 57, row 17 is the last corner of the box of a door at (50, 10). The next case
       // fills the row below it and the pixel to its right, and neither counts.
       l.Solid(57, 17);
       l.Door(50, 10);
     },
     {"in-ground"}},
    {"door over the ground",
     [](Level& l) {
       l.Ground(18);
       l.Solid(58, 17);
       l.Door(50, 10);
     },
     {}},
    {"exit in the rock",
     [](Level& l) {
       // The ground comes first so that only the rock is found. The pixel is in the exit's
       // leftmost column, eight rows above its ground row.
       ExitOnGround(l);
       l.Solid(96, 32);
     },
     {"in-ground"}},
    {"flame in the rock",
     [](Level& l) {
       // Ground at row 20 runs through the flame's rows 16 to 23, yet no finding is expected: the
       // in-ground rule leaves flames out.
       l.Ground(20);
       l.Flame(50, 16, false);
     },
     {}},

    {"no skills", [](Level& l) { l.Set(0, 0); }, {"no-skills"}},
    {"only a digger",
     [](Level& l) {
       // Takes back the skill the constructor gave, so that the last skill slot alone has to
       // satisfy the rule.
       l.Set(0, 0);
       l.Set(7, 1);
     },
     {}},

    {"description of 49 characters",
     [](Level& l) { l.Text(0, std::string(49, 'd')); },
     {"text-cut"}},
    {"description of 48 characters", [](Level& l) { l.Text(0, std::string(48, 'd')); }, {}},
    {"rating message of 49 characters",
     [](Level& l) { l.Text(3, std::string(49, 'r')); },
     {"text-cut"}},
};

class CheckRule : public testing::TestWithParam<RuleCase> {};

// Compares the whole list, so a missing rule, an extra one or another order fails. An empty list
// in the table therefore proves that all the rules stay quiet.
TEST_P(CheckRule, FindsWhatTheLevelBreaks) {
  const RuleCase& c = GetParam();
  Level level;
  c.make(level);
  std::vector<std::string> rules;
  for (const Finding& finding : CheckLevel(level.record)) rules.push_back(finding.rule);
  EXPECT_EQ(rules, c.rules);
}

INSTANTIATE_TEST_SUITE_P(Rules, CheckRule, testing::ValuesIn(kRuleCases), CaseName());

TEST(CheckRule, AFindingNamesItsObjectAndKeywords) {
  Level level;
  level.Exit(100, 30);
  std::vector<Finding> found = CheckLevel(level.record);
  // Stops the test here when the count is wrong, since the lines below read found[0].
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].object, "exit 1");
  EXPECT_EQ(found[0].slots, (std::vector<int>{kEndY1, kEndX1}));  // y is what is wrong
  EXPECT_EQ(found[0].message,
            "exit 1 at (100, 30) has no solid ground under it: row 30, columns 96 to 103, is "
            "open in the hardness picture");
}

// A level directory with ground from row 40 down, and its scripts.
struct CheckFixture {
  // Holds the pictures and the script, so the fixture must live as long as the programs that read
  // them.
  ScratchDir dir;
  explicit CheckFixture(const std::string& script) {
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, FixtureLook));
    // Colour 0 is solid and 15 is open, so an exit at y = 40 stands on the ground and one at y =
    // 30 hangs in the air.
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int, int y) { return y >= 40 ? 0 : 15; }));
    WriteFile(dir / "anim.bmp", MakeBmp(72, 8, FixtureAnim));
    WriteFile(dir / "a.txt", kFixturePictures + std::string("climber = 1\n") + script);
  }
  // Builds a.86s with the real piblev in the scratch directory. An empty path means the build
  // failed, which the tests assert against before they go on.
  std::string Pack() {
    ProgramRun build = RunProgram(PIBLEV_BINARY, {"a.txt", "a.86s"}, dir.path());
    return build.status == 0 ? dir / "a.86s" : "";
  }
};

TEST(CheckCommand, ASoundLevelGivesStatusZeroAndNoFinding) {
  CheckFixture level("endx1 = 100\nendy1 = 40\n");
  std::string pack = level.Pack();
  ASSERT_FALSE(pack.empty());
  // The same level goes in as a pack and as a script, and both must give the same quiet result.
  // The script's bare name works because the program runs in the level's directory.
  for (const std::string& source : {pack, std::string("a.txt")}) {
    ProgramRun check = RunPibpack({"check", source}, level.dir.path());
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "");
    EXPECT_NE(check.err.find(": 1 level, no findings"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find(": warning:"), std::string::npos) << check.err;
  }
}

TEST(CheckCommand, AFindingInAPackIsPlacedByLevel) {
  CheckFixture level("endx1 = 100\nendy1 = 30\n");
  std::string pack = level.Pack();
  ASSERT_FALSE(pack.empty());
  ProgramRun check = RunPibpack({"check", "a.86s"}, level.dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "a.86s: level 1: warning: exit 1 at (100, 30) has no solid ground under it: row 30, "
            "columns 96 to 103, is open in the hardness picture [exit-ground]\n");
}

// The script's lines: three of pictures, "climber = 1", then the fixture's own.
TEST(CheckCommand, AFindingInAScriptIsPlacedAtTheStatementBehindIt) {
  // The exit is reported at endy1, the first of its keywords, and not at endx1 a line earlier; the
  // two blanks before it make the column 3. The flame is reported at flamex1, since its box from
  // column 252 would end at 267, past column 255.
  CheckFixture level("endx1 = 100\n  endy1 = 30\nflamex1 = 252\nflamey1 = 10\n");
  ProgramRun check = RunPibpack({"check", "a.txt"}, level.dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "a.txt:6:3: warning: exit 1 at (100, 30) has no solid ground under it: row 30, "
            "columns 96 to 103, is open in the hardness picture [exit-ground]\n"
            "a.txt:7:1: warning: flame 1 at (252, 10): its 16 x 8 box (columns 252 to 267, rows "
            "10 to 17) crosses the picture's right edge [edge]\n");
  EXPECT_NE(check.err.find("pibpack: a.txt: 1 level, 2 findings, no warnings from the script "
                           "reader\n"),
            std::string::npos)
      << check.err;
}

TEST(CheckCommand, AWarningOfTheScriptReaderIsAFindingToo) {
  // "climbr" is no keyword, so the script reader warns about it. The level itself has no findings,
  // which leaves standard output empty, but the warning alone still makes the status 1.
  CheckFixture level("endx1 = 100\nendy1 = 40\nclimbr = 2\n");
  ProgramRun check = RunPibpack({"check", "a.txt"}, level.dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_NE(check.err.find("a.txt:7:1: warning: "), std::string::npos) << check.err;
  EXPECT_NE(check.err.find("1 level, no findings, 1 warning from the script reader"),
            std::string::npos)
      << check.err;
}

TEST(CheckCommand, JsonListsTheFindingsForTools) {
  CheckFixture level("endx1 = 100\nendy1 = 30\nflamex1 = 250\nflamey1 = 10\n");
  ProgramRun check = RunPibpack({"check", "--json", "a.txt"}, level.dir.path());
  EXPECT_EQ(check.status, 1);
  nlohmann::json document = nlohmann::json::parse(check.out);
  EXPECT_EQ(document["level_count"], 1);
  // The size is asserted before the two findings are taken by index.
  ASSERT_EQ(document["findings"].size(), 2u);
  EXPECT_EQ(document["reader_warnings"], 0);
  const nlohmann::json& exit = document["findings"][0];
  EXPECT_EQ(exit["level"], 1);
  EXPECT_EQ(exit["script"], "a.txt");
  // The line is that of endy1, the first keyword in the finding's list.
  EXPECT_EQ(exit["line"], 6);
  EXPECT_EQ(exit["column"], 1);
  EXPECT_EQ(exit["rule"], "exit-ground");
  EXPECT_EQ(exit["object"], "exit 1");
  EXPECT_EQ(exit["keywords"], nlohmann::json({"endy1", "endx1"}));
  const nlohmann::json& flame = document["findings"][1];
  EXPECT_EQ(flame["rule"], "edge");
  EXPECT_EQ(flame["object"], "flame 1");
  EXPECT_EQ(flame["line"], 7);
  EXPECT_EQ(flame["keywords"], nlohmann::json({"flamex1", "flamey1"}));
}

TEST(CheckCommand, AChainThatCantBeBuiltIsAFailure) {
  // The first level names a script that does not exist, so the chain fails at its second level.
  // The status is 1 as with findings; the empty output and the script's name on standard error
  // tell the two apart.
  CheckFixture level("next = gone.txt\n");
  ProgramRun check = RunPibpack({"check", "a.txt"}, level.dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_NE(check.err.find("gone.txt"), std::string::npos) << check.err;
}

}  // namespace
