// Reading level scripts: statements, comments, values and the reader's limits.
#include "script/script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "case_name.h"
#include "core/stop.h"
#include "driver/chain.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "test_support.h"

namespace {

// One script and what reading it must leave behind. A case runs through the parameterised test
// below: the script becomes the input stream, ReadStatements fills the global record, and the
// fields from params on are compared with that record and the captured output. Cases are written
// as positional lists, so the order of the fields matters and a new field belongs at the end with
// a default. A default means "nothing expected here", not "not checked".
struct ScriptCase {
  const char* name;
  std::string script;
  // Maps a slot of the parameter block to its final byte, after adding and wrapping. "climber = 3"
  // given twice is {0, 6}, "floater = 300" is {1, 44} because 300 - 256 = 44, and "bomber = -1" is
  // {2, 255}.
  std::map<int, int> params;  // every other slot of the block stays 0
  std::string desc = "";
  // Row 0 belongs to ifpibin1, row 1 to ifpibin2 and row 2 to ifpibin3, while the numbers in front
  // of the messages go to slots 33 to 35 of params. Writing {} for the whole array expects three
  // empty messages.
  std::string messages[3] = {"", "", ""};
  std::string look = "";
  std::string console = "";  // what the reader prints besides its heading
  // The byte ReadStatements sets through its pointer. The statement "generate = yes" still expects
  // 1, since the word alone counts and its value is only warned about.
  BYTE generate = 0;
  // 0 when the reader gets to the end of the script, 1 when it gives up. An "Error :" text in
  // console does not imply 1: an unknown flame direction prints one and reading goes on.
  int stopStatus = 0;
  // Compared as one exact string, so the wording, the line and column numbers and the order of the
  // warnings all count. Left empty, it demands that the script draws no warning at all.
  std::string errors = "";  // the lines on standard error
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as ScriptCase. Without it a failure would show the struct as raw bytes
// instead of the case's name.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Copies a text up to its first NUL, which makes EXPECT_EQ compare characters and not addresses.
// Bytes behind the NUL are ignored here; the two tests on tails and embedded NULs further down
// compare those with explicit lengths.
std::string Field(const char* field) { return std::string(field); }

// The fixture holds no state of its own, because the reader works on globals. Its instantiated
// tests run under the suite name Cases/ScriptReader, so the plain TEST(ScriptReader, ...) tests
// below can share the name without clashing over the fixture class.
class ScriptReader : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptReader, FillsTheRecordAsTheStatementsSay) {
  const ScriptCase& c = GetParam();
  // The record and the diagnostics are global and numbers are added to what a slot already holds,
  // so values left by the case before would change the sums. This has to come before the script is
  // read.
  ResetBuildState();
  // The name that opens the expected diagnostics, as in "level.txt:2:1: warning: ...". It is set
  // after the reset and before reading, so that the reader's messages carry it.
  SetScriptName("level.txt");
  // The capture must exist before ReadStatements runs, since the heading is among the expected
  // output. The two tests that look at errors() construct it with true; the others in this file
  // leave the argument out.
  ConsoleCapture console(true);
  // ReadStatements takes no stream argument and reads from the global In, so the test opens it
  // here and closes it again itself.
  In = OpenText(c.script);
  BYTE generate = 0;
  bool read = ReadStatements(&generate);
  std::fclose(In);
  // Clears the global so that it does not keep pointing at a closed stream when the next test
  // starts.
  In = nullptr;

  // The output is checked before the early return below, so scripts that stop the reader have
  // their heading, stall report and diagnostics compared too.
  EXPECT_EQ(console.text(), "Scanning script...\r\n" + c.console);
  EXPECT_EQ(console.errors(), c.errors);
  EXPECT_EQ(read ? 0 : 1, c.stopStatus);
  // After a stop the record is left out of the comparison, since it may be half filled.
  // UnderscoreStalls, for one, lists no params although climber = 1 was read before the stall at
  // "_count".
  if (c.stopStatus) return;
  EXPECT_EQ(generate, c.generate);
  // Walks the whole block of 36 slots rather than just the ones listed, so a value that lands in
  // the wrong slot fails as well as one that is missing.
  for (int slot = 0; slot < 36; ++slot) {
    // A slot absent from the map must be 0. FlameDirections shows how listed values come about:
    // flame1start = 5 plus 128 for left gives 133 in slot 18, up adds nothing so slot 22 stays 5,
    // and down alone puts 64 in slot 26.
    auto expected = c.params.find(slot);
    EXPECT_EQ(BufI[kParams + slot], expected == c.params.end() ? 0 : expected->second)
        << ScriptVal[slot];
  }
  EXPECT_EQ(Field(Desc), c.desc);
  // The row number is streamed so that a failure tells which of the three messages is wrong.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Field(PibIn[row]), c.messages[row]) << row;
  EXPECT_EQ(Field(Look), c.look);
}

// Joins the text to itself the given number of times; zero or less gives an empty string. The
// pass-limit test uses it to make one statement per line, so that the line number equals the
// number of the statement.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The part of the stall report that is the same for each stall. A case appends the line "Parser
// was trying to parse ..." with the text left from the point of the stall, such as "_count = 3"
// once "climber" has been taken from "climber_count = 3".
const char kStuck[] =
    "Error parsing the script : We're stuck in a loop\r\n"
    "It's probably because you've entered illegal characters!\r\n";

// The columns in the length cases follow from the limits. "description = " fills 14 columns, so 49
// kept characters end at column 63 and the warning points at 64. "ifpibin3=1, " fills 12, which
// gives 62. For the overlong direction the 49 characters start at the "=" in column 17, leaving 47
// letters behind "= " and the warning at 66. The comment's 254 characters start at column 3, hence
// 257. Changing a script's wording shifts these numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptReader,
    testing::Values(
        ScriptCase{"Comments",
                   "; first\nclimber = 3 ; three\n\n; x\n\n   floater = 2\n",
                   {{0, 3}, {1, 2}}},
        ScriptCase{"SemicolonBehindFileName",
                   "lookbmp = a.bmp;x y\n",
                   {},
                   "",
                   {},
                   "a.bmp;x",
                   "",
                   0,
                   0,
                   "level.txt:1:16: warning: the lookbmp file name \"a.bmp;x\" holds a \";\": a "
                   "comment behind a value needs a blank before it\n"},
        ScriptCase{
            "LoneSemicolonSwallowsNextLine",
            ";\n\n\nclimber = 5\nfloater = 1\n",
            {{1, 1}},
            "",
            {},
            "",
            "",
            0,
            0,
            "level.txt:1:1: warning: the \";\" has nothing behind it on its line, so line 4, "
            "\"climber = 5\", is taken as its comment and has no effect\n"},
        ScriptCase{
            "CapitalsAndContainment", "CLIMBER = 2\nthe bomber count = 4\n", {{0, 2}, {2, 4}}},
        ScriptCase{"FirstKeywordInOrderWins",
                   "digger lookbmp = l.bmp\nspeed climber = 9\n",
                   {{0, 9}},
                   "",
                   {},
                   "l.bmp",
                   "",
                   0,
                   0,
                   "level.txt:1:8: warning: \"digger lookbmp\" holds two keywords, lookbmp and "
                   "digger: only lookbmp is read\n"
                   "level.txt:2:7: warning: \"speed climber\" holds two keywords, climber and "
                   "speed: only climber is read\n"},
        ScriptCase{"NumbersAddModulo256",
                   "climber = 3\nclimber = 3\nfloater = 300\nbomber = -1\n",
                   {{0, 6}, {1, 44}, {2, 255}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:2:1: warning: climber is given on line 1 and again on line 2: the "
                   "values add up and climber holds 6\n"
                   "level.txt:3:11: warning: floater = 300 does not fit in a byte (0 to 255) and "
                   "wraps: floater holds 44\n"
                   "level.txt:4:10: warning: bomber = -1 does not fit in a byte (0 to 255) and "
                   "wraps: bomber holds 255\n"},
        ScriptCase{"StatementWithoutNumberAddsZero",
                   "climber = 5\nfloater = x\nbomber\n",
                   {{0, 5}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:2:11: warning: the value of floater is no number: 0 is added\n"
                   "level.txt:3:1: warning: bomber has no \"=\" before its value: 0 is added\n"},
        ScriptCase{"TabIndentation", "\t\tclimber = 4\n\t  miner=1\n", {{0, 4}, {6, 1}}},
        // Silent on the console, as the reader has always been; warned about.
        ScriptCase{"UnknownWordsChangeNothing",
                   "hello = 5\nworld\ngenerate = yes\n",
                   {},
                   "",
                   {},
                   "",
                   "",
                   1,
                   0,
                   "level.txt:1:1: warning: \"hello\" is no keyword, so the statement has no "
                   "effect\n"
                   "level.txt:2:1: warning: \"world\" is no keyword, so the statement has no "
                   "effect\n"
                   "level.txt:3:10: warning: generate takes no value: what follows it has no "
                   "effect, and the positions are picked all the same\n"},
        ScriptCase{"DescriptionFromNextLine",
                   "description =\n\n  Hello there\nclimber = 1\n",
                   {{0, 1}},
                   "Hello there",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:1: warning: description has no text on its line, so the next "
                   "line, \"Hello there\", is taken as its text\n"},
        ScriptCase{"DescriptionWordsWithoutEquals",
                   "description of the level\nHello\n",
                   {},
                   "Hello",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:1: warning: description has no text on its line, so the next "
                   "line, \"Hello\", is taken as its text\n"},
        ScriptCase{"DescriptionKeepsFirst49",
                   "description = " + std::string(60, 'd') + "\n",
                   {},
                   std::string(49, 'd'),
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:64: warning: the description \"" + std::string(60, 'd') +
                       "\" is longer than 49 characters; only its first 49 are kept\n"},
        ScriptCase{"RatingMessages",
                   "ifpibin1 = 5 Well done\nifpibin2 = 7,   Good job\r\nifpibin3=1, " +
                       std::string(55, 'm') + "\n",
                   {{33, 5}, {34, 7}, {35, 1}},
                   "",
                   {"Well done", "Good job", std::string(49, 'm')},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:3:62: warning: the rating message is longer than 49 characters: "
                   "only its first 49 are kept, and the rest of the line is read as statements\n"},
        ScriptCase{"CrLfLines", "climber = 2\r\ndescription = Hi there\r\n", {{0, 2}}, "Hi there"},
        ScriptCase{"FlameDirections",
                   "flame1start = 5\nflame1direction = LEFT\nflame2start = 5\n"
                   "flame2direction = down up\nflame3direction = down\n",
                   {{18, 133}, {22, 5}, {26, 64}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:4:19: warning: \"down up\" holds more than one direction word: up is "
                   "taken (up, down, left and right are tried in that order)\n"},
        ScriptCase{"UnknownFlameDirection",
                   "flame3direction = sideways\nclimber = 1\n",
                   {{0, 1}},
                   "",
                   {},
                   "",
                   "Error : Unknown flame direction '= sideways*'",
                   0,
                   0,
                   "level.txt:1:19: warning: \"sideways\" is no flame direction (up, down, left or "
                   "right): flame3start keeps 0\n"},
        ScriptCase{
            "StartDirections",
            "starty1 = 20\nstart1direction = left\nstarty2 = 20\nstart2direction = Right\n"
            "start1direction = up\n",
            {{9, 148}, {13, 20}},
            "",
            {},
            "",
            "Error : Unknown flame direction '= up*'",
            0,
            0,
            "level.txt:5:19: warning: \"up\" is no door direction (left or right): starty1 "
            "keeps 148\n"
            "level.txt:5:1: warning: start1direction is given on line 2 and again on line 5: "
            "the direction codes add up and starty1 holds 148\n"},
        ScriptCase{"UnderscoreStalls",
                   "climber = 1\nclimber_count = 3\n",
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \"_count = 3\"\r\n",
                   0,
                   1,
                   "level.txt:2:1: warning: climber has no \"=\" before its value: 0 is added\n"
                   "level.txt:2:1: warning: climber is given on line 1 and again on line 2: the "
                   "values add up and climber holds 1\n"
                   "level.txt:2:8: error: the reader is stuck at \"_\": no statement can start "
                   "with it (keywords hold letters and digits only)\n"},
        // Underscores count as nothing in the search for the nearest keyword.
        ScriptCase{"UnderscoresInAKeywordStall",
                   "flame_1_len = 12\n",
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \"_1_len = 12\"\r\n",
                   0,
                   1,
                   "level.txt:1:1: warning: \"flame_1_len\" is no keyword, so the statement has "
                   "no effect; did you mean \"flame1len\"?\n"
                   "level.txt:1:6: error: the reader is stuck at \"_\": no statement can start "
                   "with it (keywords hold letters and digits only)\n"},
        ScriptCase{"HexadecimalNumber",
                   "totin = 0x10\nclimber = 2\ntotout = 0XfF ; all\n",
                   {{0, 2}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:9: warning: hexadecimal is not read: totin = 0x10 adds 0, and "
                   "\"x10\" is read as the next statement; write 16 for 0x10\n"
                   "level.txt:3:10: warning: hexadecimal is not read: totout = 0XfF adds 0, and "
                   "\"XfF\" is read as the next statement; write 255 for 0XfF\n"},
        ScriptCase{"ZeroBeforeALetterX",
                   "totin = 0xy\n",
                   {},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:10: warning: the number 0 of totin is followed by \"x\": 0 is "
                   "added, and what follows is read as the next statement\n"},
        // The mark is skipped as if it were not there: line 1's columns count
        // from the character behind it, as editors show them.
        ScriptCase{"ByteOrderMark",
                   "\xEF\xBB\xBF"
                   "climber = abc\nfloater = 2\n",
                   {{1, 2}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:1: warning: the script starts with a UTF-8 byte-order mark (the "
                   "bytes EF BB BF, which some editors write first); it is skipped\n"
                   "level.txt:1:11: warning: the value of climber is no number: 0 is added\n"},
        ScriptCase{"ByteOrderMarkCutShort",
                   "\xEF\xBB"
                   "climber = 1\n",
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \"\xEF\xBB"
                                         "climber = 1\"\r\n",
                   0,
                   1,
                   "level.txt:1:1: error: the reader is stuck at the character 0xEF: no statement "
                   "can start with it (keywords hold letters and digits only)\n"},
        ScriptCase{"MisspelledFileKeywordStalls",
                   "lookbnp = look.bmp\n",
                   {},
                   "",
                   {},
                   "",
                   std::string(kStuck) + "Parser was trying to parse \".bmp\"\r\n",
                   0,
                   1,
                   "level.txt:1:1: warning: \"lookbnp\" is no keyword, so the statement has no "
                   "effect; did you mean \"lookbmp\"?\n"
                   "level.txt:1:15: error: the reader is stuck at \".\": no statement can start "
                   "with it (keywords hold letters and digits only)\n"},
        ScriptCase{"NameTooLong",
                   "name = ABCDEFGHI\n",
                   {},
                   "",
                   {},
                   "",
                   "",
                   0,
                   1,
                   "level.txt:1:8: error: the variable name \"ABCDEFGHI\" is too long (9 "
                   "characters, at most 8)\n"},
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
                   "",
                   0,
                   1,
                   "level.txt:1:11: error: the lookbmp file name \"" + std::string(60, 'f') +
                       "...\" is too long (80 characters, at most 79)\n"},
        ScriptCase{"DescriptionWithoutEquals",
                   "description: the hill\n",
                   {},
                   ": the hill",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:1: warning: description has no \"=\": its text is \": the "
                   "hill\"\n"},
        ScriptCase{"TextsGivenTwice",
                   "name = A\nname = B\ndescription = x\ndescription = y\nifpibin2 = 3, one\n"
                   "ifpibin2 = 4, two\n",
                   {{34, 7}},
                   "y",
                   {"", "two", ""},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:2:1: warning: name is given on line 1 and again on line 2: the later "
                   "variable name, \"B\", replaces the earlier\n"
                   "level.txt:4:1: warning: description is given on line 3 and again on line 4: "
                   "the later text replaces the earlier\n"
                   "level.txt:6:1: warning: ifpibin2 is given on line 5 and again on line 6: the "
                   "numbers add up to 7 and the later message replaces the earlier\n"},
        ScriptCase{"ValueWithoutKeyword",
                   "= 7\nclimber = 1\n",
                   {{0, 1}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:1: warning: a value without a keyword has no effect\n"},
        ScriptCase{"DirectionWithoutWord",
                   "flame2direction =\n",
                   {},
                   "",
                   {},
                   "",
                   "Error : Unknown flame direction '=*'",
                   0,
                   0,
                   "level.txt:1:1: warning: flame2direction has no direction word, which must be a "
                   "flame direction (up, down, left or right): flame2start keeps 0\n"},
        ScriptCase{"OverlongDirectionLine",
                   "flame3direction = " + std::string(60, 'l') + "\n",
                   {},
                   "",
                   {},
                   "",
                   "Error : Unknown flame direction '= " + std::string(47, 'l') + "'",
                   0,
                   0,
                   "level.txt:1:19: warning: \"" + std::string(47, 'l') +
                       "\" is no flame direction (up, down, left or right): flame3start keeps "
                       "0\n"
                       "level.txt:1:66: warning: the line of flame3direction is longer than 49 "
                       "characters: the rest of it is read as statements\n"},
        ScriptCase{"OverlongComment",
                   "; " + std::string(300, 'c') + "\nclimber = 1\n",
                   {{0, 1}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:257: warning: the comment is longer than 254 characters: the rest "
                   "of its line is read as statements\n"},
        // "The second" is left over from the misspelt keyword; its "second" adds nothing.
        ScriptCase{"KeywordInLeftOverText",
                   "descripton = The second\nclimber = 1\n",
                   {{0, 1}},
                   "",
                   {},
                   "",
                   "",
                   0,
                   0,
                   "level.txt:1:1: warning: \"descripton\" is no keyword, so the statement has no "
                   "effect; did you mean \"description\"?\n"},
        ScriptCase{"EmptyScript", "", {}},
        ScriptCase{"BlanksAndCommentsOnly", "  \n\t\n; nothing\n", {}}),
    CaseName());

// The pass limit: 1000 passes are read, the 1001st stops the reader where it stands.
TEST(ScriptReader, ThousandPassesAndNoMore) {
  // Runs the same script on both sides of the limit. With one statement a line and no comments or
  // empty lines, each line costs one pass, so 1000 lines just fit and 1001 do not.
  for (int statements : {1000, 1001}) {
    SCOPED_TRACE(statements);
    // Needed in each round: the second would otherwise start with the sum in climber and the
    // warning count of the first.
    ResetBuildState();
    SetScriptName("level.txt");
    ConsoleCapture console(true);
    In = OpenText(Repeat("climber = 1\n", statements));
    BYTE generate = 0;
    bool read = ReadStatements(&generate);
    std::fclose(In);
    In = nullptr;
    std::string errors = console.errors();
    // Every statement read but the first gives climber again; the 1001st is not read.
    EXPECT_EQ(WarningCount(), 999);
    // 1000 ones add up to 1000 - 3 * 256 = 232 in the byte. The text is searched for, not compared
    // whole, because 998 similar warnings stand before it, and with 1001 statements the error
    // follows it.
    EXPECT_NE(errors.find("level.txt:1000:1: warning: climber is given on line 1 and again on "
                          "line 1000: the values add up and climber holds 232\n"),
              std::string::npos);
    if (statements == 1000) {
      EXPECT_TRUE(read);
      // Slot 0 is climber, which took one addition per statement and wrapped at 256.
      EXPECT_EQ(BufI[kParams + 0], 1000 % 256);
      EXPECT_EQ(console.text(), "Scanning script...\r\n");
    } else {
      EXPECT_FALSE(read);
      // The rest of the line starts at "=", so the keyword of statement 1001 has already been
      // consumed when the limit strikes, though its value is not added. That is also why the error
      // below names column 9: "climber " fills the first eight.
      EXPECT_EQ(console.text(), "Scanning script...\r\n" + std::string(kStuck) +
                                    "Parser was trying to parse \"= 1\"\r\n");
      const std::string last =
          "level.txt:1001:9: error: the script takes more than 1000 passes (statements, "
          "comments and empty lines between them); the reader gives up here\n";
      // Must be fatal: were the output shorter than the expected line, the unsigned subtraction
      // below would wrap and substr would throw instead of reporting a plain failure.
      ASSERT_GE(errors.size(), last.size());
      // Compares only the end of the output, which also proves that nothing is reported after the
      // reader gives up.
      EXPECT_EQ(errors.substr(errors.size() - last.size()), last);
    }
  }
}

TEST(ScriptReader, ShorterTextsLeaveTheTailOfEarlierOnes) {
  ResetBuildState();
  ConsoleCapture console;
  // Each text is given twice, the second time shorter, so that what remains of the first can be
  // seen behind the second.
  In = OpenText("description = abcdefgh\ndescription = xy\nname = Pibblers\nname = ab\n");
  BYTE generate = 0;
  ASSERT_TRUE(ReadStatements(&generate));
  std::fclose(In);
  In = nullptr;
  // The length is passed because the expected bytes contain NULs. Writing "xy" over "abcdefgh"
  // turns c and d into NULs and leaves "efgh" in place, so the buffer is not cleared between the
  // two statements.
  EXPECT_EQ(std::string(Desc, 10), std::string("xy\0\0efgh\0\0", 10));
  // A name overwrites one byte less than a description does: "ab" and a single NUL replace "Pib",
  // and "blers" stays. Code that compares or stores the whole field sees these bytes.
  EXPECT_EQ(std::string(Name, 9), std::string("ab\0blers\0", 9));
}

// A text line is stored whole: the bytes behind a NUL reach the record too.
TEST(ScriptReader, TextsKeepTheBytesBehindANul) {
  ResetBuildState();
  ConsoleCapture console;
  // The length 40 is counted by hand, 20 bytes for each line including its NUL and line break.
  // Without it the string would end at the first NUL; if the script is edited, the count must
  // change with it.
  In = OpenText(std::string("description = ab\0cd\nifpibin1 = 3, ok\0go\n", 40));
  BYTE generate = 0;
  ASSERT_TRUE(ReadStatements(&generate));
  std::fclose(In);
  In = nullptr;
  // Besides "cd", the line break survives here, while it is gone from a text without an embedded
  // NUL. Trimming that looks for the end of the text at the first NUL does not get as far as the
  // break behind it.
  EXPECT_EQ(std::string(Desc, 8), std::string("ab\0cd\n\0\0", 8));
  // A rating message behaves the same way as the description: its text starts after the comma and
  // the blank, and the bytes behind the NUL, line break included, are kept.
  EXPECT_EQ(std::string(PibIn[0], 8), std::string("ok\0go\n\0\0", 8));
}

// A text before KillExtra and what must be left of it afterwards.
struct KillExtraCase {
  const char* before;
  const char* after;
};

TEST(KillExtra, RemovesTrailingLineBreaksButNeverTheFirstCharacter) {
  // "a\n\n\r" shows that breaks are removed repeatedly and in either order. "\r\n" loses its "\n"
  // but keeps the "\r", because that is the first character; for the same reason "\n" stays as it
  // is. The empty text must come through unchanged.
  for (auto [before, after] : {KillExtraCase{"text\r\n", "text"}, KillExtraCase{"text", "text"},
                               KillExtraCase{"a\n\n\r", "a"}, KillExtraCase{"\n", "\n"},
                               KillExtraCase{"\r\n", "\r"}, KillExtraCase{"", ""}}) {
    // KillExtra edits in place, so it needs a writable copy and not the literal. Sixteen bytes are
    // enough for the longest text here, six characters and the NUL; a longer case needs a larger
    // array.
    char text[16];
    std::strcpy(text, before);
    KillExtra(text);
    // Compares the characters up to the NUL, where EXPECT_EQ on these operands would compare
    // addresses.
    EXPECT_STREQ(text, after) << before;
  }
}

}  // namespace
