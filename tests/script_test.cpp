// Reading level scripts: statements, comments, values and the reader's limits.
#include "script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "case_name.h"
#include "console.h"
#include "stop.h"
#include "test_support.h"

namespace {

struct ScriptCase {
  const char* name;
  std::string script;
  std::map<int, int> params;  // every other slot of the block stays 0
  std::string desc = "";
  std::string messages[3] = {"", "", ""};
  std::string look = "";
  std::string console = "";  // what the reader prints besides its heading
  BYTE generate = 0;
  int stopStatus = 0;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

std::string Field(const char* field) { return std::string(field); }

class ScriptReader : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptReader, FillsTheRecordAsTheStatementsSay) {
  const ScriptCase& c = GetParam();
  ResetBuildState();
  ConsoleCapture console;
  In = OpenText(c.script);
  BYTE generate = 0;
  bool read = ReadStatements(&generate);
  std::fclose(In);
  In = nullptr;

  EXPECT_EQ(console.text(), "Scanning script...\r\n" + c.console);
  EXPECT_EQ(read ? 0 : 1, c.stopStatus);
  if (c.stopStatus) return;
  EXPECT_EQ(generate, c.generate);
  for (int slot = 0; slot < 36; ++slot) {
    auto expected = c.params.find(slot);
    EXPECT_EQ(BufI[kParams + slot], expected == c.params.end() ? 0 : expected->second)
        << ScriptVal[slot];
  }
  EXPECT_EQ(Field(Desc), c.desc);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Field(PibIn[row]), c.messages[row]) << row;
  EXPECT_EQ(Field(Look), c.look);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const char kStuck[] =
    "Error parsing the script : We're stuck in a loop\r\n"
    "It's probably because you've entered illegal characters!\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptReader,
    testing::Values(
        ScriptCase{"Comments",
                   "; first\nclimber = 3 ; three\n\n; x\n\n   floater = 2\n",
                   {{0, 3}, {1, 2}}},
        ScriptCase{"SemicolonBehindFileName", "lookbmp = a.bmp;x y\n", {}, "", {}, "a.bmp;x"},
        ScriptCase{"LoneSemicolonSwallowsNextLine", ";\n\n\nclimber = 5\nfloater = 1\n", {{1, 1}}},
        ScriptCase{
            "CapitalsAndContainment", "CLIMBER = 2\nthe bomber count = 4\n", {{0, 2}, {2, 4}}},
        ScriptCase{"FirstKeywordInOrderWins",
                   "digger lookbmp = l.bmp\nspeed climber = 9\n",
                   {{0, 9}},
                   "",
                   {},
                   "l.bmp"},
        ScriptCase{"NumbersAddModulo256",
                   "climber = 3\nclimber = 3\nfloater = 300\nbomber = -1\n",
                   {{0, 6}, {1, 44}, {2, 255}}},
        ScriptCase{
            "StatementWithoutNumberAddsZero", "climber = 5\nfloater = x\nbomber\n", {{0, 5}}},
        ScriptCase{"TabIndentation", "\t\tclimber = 4\n\t  miner=1\n", {{0, 4}, {6, 1}}},
        ScriptCase{
            "UnknownWordsAreSilent", "hello = 5\nworld\ngenerate = yes\n", {}, "", {}, "", "", 1},
        ScriptCase{"DescriptionFromNextLine",
                   "description =\n\n  Hello there\nclimber = 1\n",
                   {{0, 1}},
                   "Hello there"},
        ScriptCase{
            "DescriptionWordsWithoutEquals", "description of the level\nHello\n", {}, "Hello"},
        ScriptCase{"DescriptionKeepsFirst49",
                   "description = " + std::string(60, 'd') + "\n",
                   {},
                   std::string(49, 'd'),
                   {},
                   "",
                   "Warning : The description \"" + std::string(60, 'd') +
                       "\" is longer than 49 characters; only its first 49 are kept\n"},
        ScriptCase{"RatingMessages",
                   "ifpibin1 = 5 Well done\nifpibin2 = 7,   Good job\r\nifpibin3=1, " +
                       std::string(55, 'm') + "\n",
                   {{33, 5}, {34, 7}, {35, 1}},
                   "",
                   {"Well done", "Good job", std::string(49, 'm')}},
        ScriptCase{"CrLfLines", "climber = 2\r\ndescription = Hi there\r\n", {{0, 2}}, "Hi there"},
        ScriptCase{"FlameDirections",
                   "flame1start = 5\nflame1direction = LEFT\nflame2start = 5\n"
                   "flame2direction = down up\nflame3direction = down\n",
                   {{18, 133}, {22, 5}, {26, 64}}},
        ScriptCase{"UnknownFlameDirection",
                   "flame3direction = sideways\nclimber = 1\n",
                   {{0, 1}},
                   "",
                   {},
                   "",
                   "Error : Unknown flame direction '= sideways*'"},
        ScriptCase{"StartDirections",
                   "starty1 = 20\nstart1direction = left\nstarty2 = 20\nstart2direction = Right\n"
                   "start1direction = up\n",
                   {{9, 148}, {13, 20}},
                   "",
                   {},
                   "",
                   "Error : Unknown flame direction '= up*'"},
        ScriptCase{"UnderscoreStalls",
                   "climber = 1\nclimber_count = 3\n",
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \"_count = 3\"\r\n",
                   0,
                   1},
        ScriptCase{"MisspelledFileKeywordStalls",
                   "lookbnp = look.bmp\n",
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \".bmp\"\r\n",
                   0,
                   1},
        ScriptCase{"ThousandStatementsFit", Repeat("climber = 1\n", 1000), {{0, 1000 % 256}}},
        ScriptCase{"MoreThanThousandPassesStop",
                   Repeat("climber = 1\n", 1001),
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \"= 1\"\r\n",
                   0,
                   1},
        ScriptCase{"NameTooLong",
                   "name = ABCDEFGHI\n",
                   {},
                   "",
                   {},
                   "",
                   "Error : The variable name \"ABCDEFGHI\" is too long (9 characters, at most "
                   "8)\n",
                   0,
                   1},
        ScriptCase{"FileNameOf79Fits",
                   "lookbmp = " + std::string(79, 'f') + "\n",
                   {},
                   "",
                   {},
                   std::string(79, 'f')},
        ScriptCase{"FileNameOf80Stops",
                   "lookbmp = " + std::string(80, 'f') + "\n",
                   {},
                   "",
                   {},
                   "",
                   "Error : The lookbmp file name \"" + std::string(60, 'f') +
                       "...\" is too long (80 characters, at most 79)\n",
                   0,
                   1},
        ScriptCase{"EmptyScript", "", {}},
        ScriptCase{"BlanksAndCommentsOnly", "  \n\t\n; nothing\n", {}}),
    CaseName());

TEST(ScriptReader, ShorterTextsLeaveTheTailOfEarlierOnes) {
  ResetBuildState();
  ConsoleCapture console;
  In = OpenText("description = abcdefgh\ndescription = xy\nname = Pibblers\nname = ab\n");
  BYTE generate = 0;
  ASSERT_TRUE(ReadStatements(&generate));
  std::fclose(In);
  In = nullptr;
  EXPECT_EQ(std::string(Desc, 10), std::string("xy\0\0efgh\0\0", 10));
  EXPECT_EQ(std::string(Name, 9), std::string("ab\0blers\0", 9));
}

// A text line is stored whole: the bytes behind a NUL reach the record too.
TEST(ScriptReader, TextsKeepTheBytesBehindANul) {
  ResetBuildState();
  ConsoleCapture console;
  In = OpenText(std::string("description = ab\0cd\nifpibin1 = 3, ok\0go\n", 40));
  BYTE generate = 0;
  ASSERT_TRUE(ReadStatements(&generate));
  std::fclose(In);
  In = nullptr;
  EXPECT_EQ(std::string(Desc, 8), std::string("ab\0cd\n\0\0", 8));
  EXPECT_EQ(std::string(PibIn[0], 8), std::string("ok\0go\n\0\0", 8));
}

struct KillExtraCase {
  const char* before;
  const char* after;
};

TEST(KillExtra, RemovesTrailingLineBreaksButNeverTheFirstCharacter) {
  for (auto [before, after] : {KillExtraCase{"text\r\n", "text"}, KillExtraCase{"text", "text"},
                               KillExtraCase{"a\n\n\r", "a"}, KillExtraCase{"\n", "\n"},
                               KillExtraCase{"\r\n", "\r"}, KillExtraCase{"", ""}}) {
    char text[16];
    std::strcpy(text, before);
    KillExtra(text);
    EXPECT_STREQ(text, after) << before;
  }
}

}  // namespace
