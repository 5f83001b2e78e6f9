// The script rewriter: values set in place, comments and line ends kept,
// missing keywords added, duplicates merged, bad values refused; and what
// the reader makes of every script it writes.
#include "script/rewrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/piblev.h"
#include "core/record.h"
#include "driver/chain.h"
#include "report/diagnostics.h"
#include "script/keywords.h"
#include "script/script.h"
#include "test_support.h"

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Outcome of one RewriteScript call. The script stays empty unless made is true, so a refused
// rewrite can't be mistaken for output.
struct Rewritten {
  bool made;
  std::string script;
  RewriteResult result;
};

// Runs the rewriter in a buffer of its own. A room of 0 means "size it with RewriteRoom"; another
// value forces exactly that many bytes, which the room test uses to probe the limit.
Rewritten Rewrite(const std::string& script, const Values& values, bool dropGenerate = false,
                  std::size_t room = 0) {
  std::vector<Assignment> assignments;
  // The assignments only point into the strings of values. The loop must bind by reference: with a
  // copy per turn, the pointers would dangle before RewriteScript reads them.
  for (const auto& [key, value] : values) assignments.push_back({key.c_str(), value.c_str()});
  if (!room) room = RewriteRoom(script.size(), assignments.data(), assignments.size());
  std::vector<char> out(room);
  Rewritten r{};
  RewriteOptions options;
  options.dropGenerate = dropGenerate;
  r.made = RewriteScript(script.data(), script.size(), assignments.data(), assignments.size(),
                         options, out.data(), out.size(), &r.result);
  // The text is taken by its reported length, so nothing here depends on a terminating zero in the
  // buffer.
  if (r.made) r.script.assign(out.data(), r.result.length);
  return r;
}

// What the reader makes of a script: the parameter block, the texts, the
// generate flag and its warnings.
struct Read {
  // Result of ReadStatements. It is kept apart from the warnings, since a script can be read to
  // its end and still draw some.
  bool read;
  BYTE generate;
  // Indexed by slot, the same numbering as ScriptVal, and widened to int so that failures print as
  // numbers.
  std::vector<int> params;
  std::map<std::string, std::string> texts;
  std::string warnings;
};

// The reader works on globals, so each call resets them first and copies everything it needs out
// before returning. Without the copies, a second ReadBack would overwrite the first result, and
// before and after could not be compared.
Read ReadBack(const std::string& script) {
  ResetBuildState();
  SetScriptName("level.txt");
  // Has to be in place before the reading starts, because the warnings are collected from it at
  // the end.
  ConsoleCapture console(true);
  In = OpenText(script);
  Read r{};
  r.read = ReadStatements(&r.generate);
  std::fclose(In);
  // The stream is closed by now; clearing the global keeps later code from using a dead handle.
  In = nullptr;
  for (int slot = 0; slot < kParamCount; ++slot) r.params.push_back(BufI[kParams + slot]);
  // Keyed by the lower-case keyword, which the read-back test relies on when it looks up the
  // values it has set. The ratings appear here with their message only; their numbers are in
  // params.
  r.texts = {{"lookbmp", Look},      {"hardbmp", Hard},      {"animbmp", Wave},
             {"next", Next},         {"name", Name},         {"description", Desc},
             {"ifpibin1", PibIn[0]}, {"ifpibin2", PibIn[1]}, {"ifpibin3", PibIn[2]}};
  r.warnings = console.errors();
  return r;
}

// One script, the values to set in it and the exact bytes expected back. An empty notes list is a
// claim too: the rewriter must then have noted nothing.
struct RewriteCase {
  const char* name;
  std::string script;
  Values values;
  bool dropGenerate;
  std::string expected;
  std::vector<std::string> notes;  // each found in the notes
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

// Has to stand above kCases, which builds strings from it: objects in one source file are
// initialised in the order of their definitions.
const std::string kAdded = "; The following values have been set by the Pibbler Level creator";

const RewriteCase kCases[] = {
    {"NumberInPlaceKeepsCommentAndSpacing",
     "; skills\nclimber  =   2     ; two\nfloater = 3\n",
     {{"climber", "7"}},
     false,
     "; skills\nclimber  =   7     ; two\nfloater = 3\n",
     {}},
    {"KeywordInAnyCaseAndIndentedByTabs",
     "\tClimber = 2\n\tfloater = 3\n",
     {{"CLIMBER", "12"}, {"floater", "0"}},
     false,
     "\tClimber = 12\n\tfloater = 0\n",
     {}},
    {"CrLfKeptEverywhere",
     "name = old\r\nclimber = 1\r\n",
     {{"name", "new"}, {"speed", "40"}},
     false,
     "name = new\r\nclimber = 1\r\n\r\n" + kAdded + "\r\nspeed = 40\r\n",
     {"speed is not in the script"}},
    {"MissingKeywordsInOneBlockAtTheEnd",
     "climber = 1",
     {{"speed", "40"}, {"description", "A new level"}, {"ifpibin1", "9, Fine"}},
     false,
     "climber = 1\n" + kAdded + "\nspeed = 40\ndescription = A new level\nifpibin1 = 9, Fine\n",
     {"speed, description, ifpibin1 are not in the script"}},
    {"EmptyScriptGetsTheBlockAlone",
     "",
     {{"totin", "5"}},
     false,
     kAdded + "\ntotin = 5\n",
     {"totin is not in the script"}},
    {"NumbersThatAddUpMergedIntoTheFirst",
     "climber = 1 ; first\nfloater = 2\n  climber = 3\nclimber = 4 ; third\n",
     {{"climber", "9"}},
     false,
     "climber = 9 ; first\nfloater = 2\n; third\n",
     {"climber is given on lines 1, 3 and 4", "merged into line 1"}},
    {"DuplicateOnASharedLineTakesItsBlanksAlong",
     "climber = 3\nfloater = 2   climber = 1\n",
     {{"climber", "5"}},
     false,
     "climber = 5\nfloater = 2\n",
     {"lines 1 and 2"}},
    {"TextReplacedInTheLastStatement",
     "name = first\nlookbmp = a.bmp\nname = second\n",
     {{"name", "third"}},
     false,
     "lookbmp = a.bmp\nname = third\n",
     {"the last, on line 3, takes the value"}},
    {"DescriptionLineReplacedWhole",
     "description = Old text; with a semicolon\nclimber = 1\n",
     {{"description", "Brand new"}},
     false,
     "description = Brand new\nclimber = 1\n",
     {}},
    {"RatingNumberAloneKeepsTheMessage",
     "ifpibin2 = 15, Well done.\n",
     {{"ifpibin2", "12"}},
     false,
     "ifpibin2 = 12, Well done.\n",
     {}},
    {"RatingMergedKeepsTheMessageThatTookEffect",
     "ifpibin1 = 5, Early\nclimber = 1\nifpibin1 = 6, Late\n",
     {{"ifpibin1", "20"}},
     false,
     "ifpibin1 = 20, Late\nclimber = 1\n",
     {"ifpibin1 is given on lines 1 and 3"}},
    {"RatingNumberAndMessage",
     "ifpibin3 = 1, Old\n",
     {{"ifpibin3", "2, Brand new message"}},
     false,
     "ifpibin3 = 2, Brand new message\n",
     {}},
    // A ";" is text in a direction line, where "up" in "jump" would count.
    {"DirectionLineReplacedWhole",
     "flame1direction = up ; jump\nstart1direction = right\n",
     {{"flame1direction", "LEFT"}, {"start1direction", "left"}},
     false,
     "flame1direction = left\nstart1direction = left\n",
     {}},
    {"ValueOnTheNextLineWrittenAnew",
     "climber\n  = 4\nfloater = 1\n",
     {{"climber", "6"}},
     false,
     "climber = 6\nfloater = 1\n",
     {"climber on line 1 is not written as"}},
    {"GenerateDroppedWithWhatFollowsIt",
     "generate = yes ; pick them\nstartx1 = 3\ngenerate\n",
     {{"startx1", "30"}},
     true,
     "; pick them\nstartx1 = 30\n",
     {"generate on line 1 is removed", "generate on line 3 is removed"}},
    {"GenerateKeptIsNoted",
     "generate\nstartx1 = 3\n",
     {{"startx1", "30"}},
     false,
     "generate\nstartx1 = 30\n",
     {"the script holds generate (line 1)"}},
    {"ByteOrderMarkKept",
     "\xEF\xBB\xBF"
     "climber = 1\n",
     {{"climber", "2"}},
     false,
     "\xEF\xBB\xBF"
     "climber = 2\n",
     {}},
};

// Both tests below run on every entry of kCases, so a new case must have the right text and also
// read back correctly.
class ScriptRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(ScriptRewrite, ChangesOnlyTheStatementsOfTheValuesSet) {
  const RewriteCase& c = GetParam();
  const Rewritten r = Rewrite(c.script, c.values, c.dropGenerate);
  ASSERT_TRUE(r.made) << r.result.reason;
  EXPECT_EQ(r.script, c.expected);
  // Each expected note is only a fragment, so the wording around it may change without breaking
  // the case.
  const std::string notes = r.result.notes;
  for (const std::string& note : c.notes)
    EXPECT_NE(notes.find(note), std::string::npos) << note << " is not in:\n" << notes;
  if (c.notes.empty()) {
    EXPECT_EQ(notes, "");
  }
}

// Builds the expected reading from the old script's reading with the set values laid over it, then
// compares that with the new script's reading. A statement that was lost or altered by accident
// shows up as a difference in a slot or text that nobody set.
TEST_P(ScriptRewrite, IsReadAsTheValuesSetAndTheRestAsBefore) {
  const RewriteCase& c = GetParam();
  const Rewritten r = Rewrite(c.script, c.values, c.dropGenerate);
  ASSERT_TRUE(r.made) << r.result.reason;
  const Read before = ReadBack(c.script);
  const Read after = ReadBack(r.script);
  ASSERT_TRUE(after.read) << after.warnings;
  std::vector<int> params = before.params;
  std::map<std::string, std::string> texts = before.texts;
  for (const auto& [key, value] : c.values) {
    std::string keyword;
    // Cases may write a keyword as "CLIMBER", but the texts map and the keyword table are looked
    // up in lower case. The cast matters because tolower is undefined for negative char values.
    for (char ch : key) keyword += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const int kind = KindOf(keyword.c_str());
    ASSERT_GE(kind, 0) << keyword;
    // Both conditions are needed. The ratings are in texts as well, but their kind is not below
    // kBuiltinCount, so they go on to the last branch, which handles number and message together.
    if (texts.count(keyword) && kind < kBuiltinCount) {
      texts[keyword] = value;
    } else if (kind >= kFlame1Direction && kind <= kStart2Direction) {
      continue;  // checked by the direction case's own expected script
    } else {
      // Kinds from kBuiltinCount on are parameter slots shifted by that count.
      const int slot = kind - kBuiltinCount;
      const std::size_t comma = value.find(',');
      // Without a comma the whole value is the number: "12" changes only the slot, and the old
      // message "Well done." remains expected. "2, Brand new message" gives 2 for the slot and the
      // text behind the comma and its blanks for the message.
      params[slot] = std::stoi(value.substr(0, comma));
      if (comma != std::string::npos)
        texts[keyword] = value.substr(value.find_first_not_of(' ', comma + 1));
    }
  }
  // A direction changes parameter bytes in a way the loop above does not work out, so a case that
  // sets one skips the comparison of the whole block. Its texts, generate flag and warnings are
  // still compared.
  bool directions = false;
  for (const auto& [key, value] : c.values)
    directions = directions || key.find("direction") != std::string::npos;
  if (!directions) {
    EXPECT_EQ(after.params, params);
  }
  EXPECT_EQ(after.texts, texts);
  // Dropping generate must clear the flag; otherwise it has to read as it did before.
  EXPECT_EQ(after.generate, c.dropGenerate ? 0 : before.generate);
  // Nothing set is given twice any more.
  EXPECT_EQ(after.warnings.find(" is given on line"), std::string::npos) << after.warnings;
}

// The name generator makes each case its own named test, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptRewrite, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A rewrite that must fail, with a fragment of the reason it has to give.
struct RefusedCase {
  const char* name;
  std::string script;
  Values values;
  std::string reason;  // found in the reason
  // Tells the two sorts of refusal apart: true when a value or keyword handed in is at fault,
  // false when the script itself stands in the way.
  bool valueRefused;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Limits are tested one step past the edge: 100 where 99 is the highest, row 52 where 51 is the
// last, 50 bytes where 49 fit. The mixed description counts 25 + 12 + 13 = 50 bytes, so its
// non-ASCII bytes count one by one. A flame start of 64 needs bit 6, which belongs to the
// direction in the same byte; 63 is the most that fits beside it. The last three cases are refused
// because of the script.
const RefusedCase kRefused[] = {
    {"UnknownKeywordWithSuggestion", "", {{"climbr", "3"}}, "did you mean \"climber\"", true},
    {"OutOfTheReadersRange", "", {{"climber", "100"}}, "out of range (0 to 99", true},
    {"RowBelowThePicture", "", {{"starty1", "52"}}, "out of range (0 to 51", true},
    {"NoNumber", "", {{"speed", "fast"}}, "must be a number", true},
    {"NegativeNumber", "", {{"speed", "-1"}}, "must be a number", true},
    {"NameLongerThanTheField", "", {{"name", "ninechars"}}, "more than the 8", true},
    {"BlankInAPictureName", "", {{"lookbmp", "my look.bmp"}}, "white space", true},
    {"SemicolonInAPictureName", "", {{"hardbmp", "a;b.bmp"}}, "\";\"", true},
    {"DescriptionLongerThanTheField",
     "",
     {{"description", std::string(50, 'x')}},
     "50 bytes long, more than the 49",
     true},
    {"DescriptionLengthInBytes",
     "",
     {{"description", std::string(25, 'x') + std::string(12, '\xC3') + std::string(13, 'y')}},
     "50 bytes long",
     true},
    {"EmptyDescription", "", {{"description", ""}}, "next line", true},
    {"DescriptionWithALineBreak", "", {{"description", "two\nlines"}}, "control character", true},
    {"NoDirectionWord", "", {{"flame2direction", "sideways"}}, "up, down, left or right", true},
    {"DoorsGoLeftOrRight", "", {{"start1direction", "up"}}, "left or right", true},
    {"NewRatingNeedsAMessage", "climber = 1\n", {{"ifpibin1", "4"}}, "message must be given", true},
    {"FlameStartBesideADirection",
     "flame3direction = right\n",
     {{"flame3start", "64"}},
     "does not fit beside flame3direction",
     true},
    {"GenerateTakesNoValue", "", {{"generate", "1"}}, "generate takes no value", true},
    {"KeywordGivenTwice", "", {{"speed", "1"}, {"Speed", "2"}}, "given twice", true},
    {"ScriptTheReaderStallsOn",
     "climber = 1\nflame_1_len = 3\n",
     {{"climber", "2"}},
     "line 2",
     false},
    {"LineLongerThanTheReaderReads",
     "description = " + std::string(80, 'd') + "\n",
     {{"description", "short"}},
     "longer than piblev reads",
     false},
    {"StatementReadingIntoTheAddedBlock",
     "description =",
     {{"speed", "3"}},
     "reads description as asked",
     false},
};

class ScriptRewriteRefusal : public testing::TestWithParam<RefusedCase> {};

// A refusal must also report a length of 0, so that a caller who looks only at the length finds no
// partial script.
TEST_P(ScriptRewriteRefusal, SaysWhyAndMakesNothing) {
  const RefusedCase& c = GetParam();
  const Rewritten r = Rewrite(c.script, c.values);
  EXPECT_FALSE(r.made);
  EXPECT_NE(std::string(r.result.reason).find(c.reason), std::string::npos) << r.result.reason;
  EXPECT_EQ(r.result.valueRefused, c.valueRefused) << r.result.reason;
  EXPECT_EQ(r.result.length, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptRewriteRefusal, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptRewriteRoom, FailsCleanlyWhenTheNewScriptDoesNotFit) {
  const std::string script = "climber = 1\n";
  // One bad value refuses the whole call; the valid floater is not written either.
  const Rewritten fits = Rewrite(script, {{"climber", "100"}, {"floater", "3"}});
  ASSERT_FALSE(fits.made);  // 100 is out of range: nothing to size
  // Run with ample room to learn the exact size of the result, which the next two calls use as
  // their boundary.
  const Rewritten whole = Rewrite(script, {{"floater", "3"}});
  ASSERT_TRUE(whole.made) << whole.result.reason;
  // Room for exactly the script's own bytes has to be enough, with no extra byte demanded for a
  // terminator.
  const Rewritten tight = Rewrite(script, {{"floater", "3"}}, false, whole.script.size());
  EXPECT_TRUE(tight.made) << tight.result.reason;
  EXPECT_EQ(tight.script, whole.script);
  // One byte less must be refused with a reason, not answered with a cut script.
  const Rewritten short_ = Rewrite(script, {{"floater", "3"}}, false, whole.script.size() - 1);
  EXPECT_FALSE(short_.made);
  EXPECT_NE(std::string(short_.result.reason).find("does not fit"), std::string::npos);
}

// Each numeric keyword of the table, set in a script without it and in one
// that gives it twice, is read back as set: the reader and the rewriter
// agree on every keyword.
TEST(ScriptRewriteKeywords, EveryNumericKeywordReadsBackAsSet) {
  // Stops before the ratings, because adding one to a script without it needs a message as well as
  // a number.
  for (int slot = 0; slot < kIfPibIn1; ++slot) {
    const std::string keyword = ScriptVal[slot];
    // The top of the range is used, so a reader and a rewriter with different upper limits would
    // be caught here.
    const ValueRange range = RangeOf(slot);
    const std::string value = std::to_string(range.high);
    // The first script makes the rewriter add the keyword, or replace it in place when it is
    // climber itself. The second makes it merge two statements into one.
    for (const std::string& script :
         {std::string("climber = 1\n"), keyword + " = 1\n; x\n" + keyword + " = 2\n"}) {
      const Rewritten r = Rewrite(script, {{keyword, value}});
      // Ends the whole test at the first keyword refused, so later keywords go unchecked until
      // that one passes.
      ASSERT_TRUE(r.made) << keyword << ": " << r.result.reason;
      const Read after = ReadBack(r.script);
      EXPECT_EQ(after.params[slot], range.high) << keyword << " in\n" << r.script;
      EXPECT_EQ(after.warnings.find("given on line"), std::string::npos) << after.warnings;
    }
  }
}

}  // namespace
