// Mistaken scripts, built as a designer builds them: every warning on
// standard error with its file, line and column; the console texts and the
// pack exactly as another script that gives the same level yields them;
// --strict stops on each warning and keeps the earlier output, --check
// writes nothing.
#include "report/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "driver/chain.h"
#include "driver/driver.h"
#include "test_support.h"

namespace {

// Scripts by name, the first script of the chain first.
using Scripts = std::vector<std::pair<std::string, std::string>>;

// Runs the piblev program on scripts with deliberate mistakes and compares its two output streams,
// its exit status and its files with what each case expects. A case pairs the mistaken chain with
// a mended one, and the pack built from the mended chain is the reference for the bytes and for
// the size that --check reports. Workspace puts a chain and its pictures in a directory, and two
// helper functions hold the --strict and --check expectations for both parameterized suites. Two
// further tests cover a picture's warning and the directories put before shown names.
const char kBitmaps[] = "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n";
// The banner ends in two line feeds and a lone carriage return, and the comparisons are byte for
// byte, so an editor or a tidy-up that normalizes these line ends makes nearly every case fail.
const std::string kBanner =
    std::string("PibblerZ level creator by Created by the piblev developers (piblev ") + kVersion +
    ")\n\n\r";
const char kScanning[] = "Scanning script...\r\n";
// Printed once for each level, after its script has been read. A strict build that stops on a
// script's warning has not printed it for that level, which is how the tests tell that the
// pictures were not reached.
const char kImported[] = "Loading 320x200x256 VGA mode...\r\nCompressing the data...\r\n";
// Kept apart from the confirmation text because a --check run prints this one and then stops,
// while a full build prints both.
const char kTested[] = "Testing for valid decompression...\r\n";
const char kConfirmed[] = "Confirming the checksum...\r\n";
const char kEarlierPack[] = "an earlier pack";

// The number of scripts also serves as the number of levels, so a chain must list every script it
// reaches and no spare one. The last two fields have defaults, so that most table entries can
// leave them out.
struct Mistake {
  const char* name;
  Scripts scripts;           // the mistaken chain, "one.txt" first
  // Each warning must be one full line ending in a line feed, since the build test compares the
  // count of line feeds with the count of warnings.
  std::string errors;        // its lines on standard error, before the summary
  // This chain may give warnings of its own: its exit status and its pack are what the tests use,
  // and its standard error appears just in a failure message.
  Scripts same;              // a chain without the mistake that gives the same pack
  std::string console = "";  // what the last script's reading prints on the console
  // Expected between the warnings and the closing summary, and only by the --check helper. It
  // stays empty for scripts without generate.
  std::string note = "";     // the line --check adds for generate
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const Mistake& c, std::ostream* os) { *os << c.name; }

// A directory with the pictures every script names.
struct Workspace {
  ScratchDir dir;
  explicit Workspace(const Scripts& scripts) {
    // The value 8 falls on each diagonal where x + y is a multiple of 3, and the rest is 15: pixel
    // (0,0) gives 8 and pixel (1,0) gives 15.
    WriteFile(dir / "look.bmp",
              MakeBmp(256, 52, [](int x, int y) { return (x + y) % 3 ? 15 : 8; }));
    // Rows 41 to 51 get 0 and the rows above them 15, so the picture is not uniform from top to
    // bottom.
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int, int y) { return y > 40 ? 0 : 15; }));
    WriteFile(dir / "strip.bmp", MakeBmp(72, 8, [](int x, int y) { return (x ^ y) % 4 ? 7 : 0; }));
    // Written after the pictures, so a script given a picture's name would take that picture's
    // place.
    for (const auto& [name, text] : scripts) WriteFile(dir / name, text);
  }
  RunResult Run(const std::vector<std::string>& args) {
    // The two streams are captured apart, because the tests compare the console texts and the
    // warnings as separate strings, each from its first byte to its last.
    return RunPiblev(args, dir.path(), "", {.separateErrors = true});
  }
};

// Counts the marker text and not the lines, so an error or a note adds nothing. The ByteOrderMark
// case, for example, holds two warnings and yields 2, the number its summary line has to show.
int Warnings(const std::string& errors) {
  int count = 0;
  for (std::size_t at = 0; (at = errors.find(": warning: ", at)) != std::string::npos; ++at)
    ++count;
  return count;
}

// The console of a build of `levels` levels whose last reading printed `console`.
std::string Console(std::size_t levels, const std::string& console, const std::string& end) {
  // With two levels this gives the banner, then the scanning and import texts twice, then `end`.
  // What the reader itself prints belongs between the scanning and the import text of the last
  // level, because the mistake sits in the last script.
  std::string text = kBanner;
  for (std::size_t level = 1; level <= levels; ++level)
    text += kScanning + (level == levels ? console : "") + kImported;
  return text + end;
}

// Scripts with generate, whose positions a build would pick on a display:
// --strict and --check run them.
class MistakenPickingScript : public testing::TestWithParam<Mistake> {};
// Takes the cases without generate. They can be built in full without a display, so they also run
// the test that compares packs, which the suite above leaves out.
class MistakenScript : public testing::TestWithParam<Mistake> {};

// Builds the mistaken and the mended chain in separate directories under the same names, so that
// the packs can differ through the script texts alone. A warning must change neither the exit
// status nor a single byte of the result.
TEST_P(MistakenScript, WarnsWhereAndBuildsTheSamePack) {
  const Mistake& c = GetParam();
  Workspace mistaken(c.scripts), mended(c.same);
  RunResult run = mistaken.Run({"one.txt", "pack.86s"});
  RunResult same = mended.Run({"one.txt", "pack.86s"});
  // Without a reference pack the comparisons below mean nothing, so the test ends here and shows
  // why the mended chain failed.
  ASSERT_EQ(same.status, 0) << same.errors;
  const std::string pack = ReadFile(mistaken.dir / "pack.86s");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Console(c.scripts.size(), c.console, std::string(kTested) + kConfirmed));
  // The summary line is worked out from the pack just written, so a change in compression needs no
  // new numbers in the table.
  EXPECT_EQ(run.errors, c.errors + Wrote("pack.86s", pack, static_cast<int>(c.scripts.size()),
                                         Warnings(c.errors)));
  // Checks the table entry and not the program: an error or note line put into `errors` by mistake
  // would make the two counts differ.
  EXPECT_EQ(Warnings(c.errors),
            static_cast<int>(std::count(c.errors.begin(), c.errors.end(), '\n')))
      << "every line of the case is a warning";
  // Compared inside EXPECT_TRUE so that a failure prints the message and not two packs full of
  // binary data.
  EXPECT_TRUE(pack == ReadFile(mended.dir / "pack.86s")) << "the warnings change no byte";
}

// Both suites share this. It relies on the mistake being in the last script of the chain, because
// the levels before that one are expected to go through and the last one to stop right after its
// reading.
void ExpectStrictStopsAfterReading(const Mistake& c) {
  Workspace w(c.scripts);
  WriteFile(w.dir / "pack.86s", kEarlierPack);
  // Listed after the earlier pack is written and before the run, so the comparison at the end also
  // catches a temporary file left in the directory.
  const std::vector<std::string> before = ListDirectory(w.dir.path());
  RunResult run = w.Run({"--strict", "one.txt", "pack.86s"});
  EXPECT_EQ(run.status, 1);
  // The levels before the mistaken one are built; its pictures are not read.
  std::string console = kBanner;
  // Counting from 1 leaves out the last level: a single script adds nothing here, and the two
  // scripts of SecondScriptOfAChain add the texts of one level.
  for (std::size_t level = 1; level < c.scripts.size(); ++level)
    console += kScanning + std::string(kImported);
  // No import text follows the last scanning text, which shows that the run ended between the
  // reading of the script and the loading of its pictures.
  EXPECT_EQ(run.output, console + kScanning + c.console);
  EXPECT_EQ(run.errors, c.errors + NothingWritten("pack.86s",
                                                  "--strict, and \"" + c.scripts.back().first +
                                                      "\" has warnings",
                                                  Warnings(c.errors)));
  EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
  EXPECT_EQ(ListDirectory(w.dir.path()), before);
}

// Takes the expected size from a real build of the mended chain and then demands the same figures
// from --check on the mistaken one. An ASSERT here leaves this function only, which is enough
// because the tests that call it do nothing afterwards.
void ExpectCheckReportsAndWritesNothing(const Mistake& c) {
  Workspace mistaken(c.scripts), mended(c.same);
  ASSERT_EQ(mended.Run({"one.txt", "pack.86s"}).status, 0);
  const std::string pack = ReadFile(mended.dir / "pack.86s");
  // The limit of 32767 applies to the file without 75 of its bytes, so a file of 1075 bytes leaves
  // room for 31767 more. The arithmetic is signed, so a pack over the limit would give a negative
  // number and not a huge one.
  const long room = 32767 - (static_cast<long>(pack.size()) - 75);
  const std::size_t levels = c.scripts.size();
  const std::string checked =
      "piblev: checked " + std::to_string(levels) + (levels == 1 ? " level" : " levels") +
      ", nothing written: the file would be " + std::to_string(pack.size()) +
      " bytes, with room for " + std::to_string(room) + " more bytes in the pack; " +
      std::to_string(Warnings(c.errors)) + " warning" + (Warnings(c.errors) == 1 ? "\n" : "s\n");
  // An earlier pack stands under the output name in both runs below, so that the run which names
  // the output has something it could overwrite.
  WriteFile(mistaken.dir / "pack.86s", kEarlierPack);
  const std::vector<std::string> before = ListDirectory(mistaken.dir.path());
  // With the output named and without it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "one.txt", "pack.86s"},
        std::vector<std::string>{"one.txt", "--check"}}) {
    // Names the first argument in a failure, which tells the two runs apart: one starts with
    // --check and the other with the script.
    SCOPED_TRACE(args[0]);
    RunResult run = mistaken.Run(args);
    EXPECT_EQ(run.status, 0);
    // The trial decompression still runs, but no confirmation text follows it, because there is no
    // written file to read back.
    EXPECT_EQ(run.output, Console(levels, c.console, kTested));
    EXPECT_EQ(run.errors, c.errors + c.note + checked);
    EXPECT_EQ(ReadFile(mistaken.dir / "pack.86s"), kEarlierPack);
    EXPECT_EQ(ListDirectory(mistaken.dir.path()), before);
  }
}

TEST_P(MistakenScript, StrictStopsAfterReadingAndKeepsTheEarlierOutput) {
  ExpectStrictStopsAfterReading(GetParam());
}
TEST_P(MistakenScript, CheckReportsAndWritesNothing) {
  ExpectCheckReportsAndWritesNothing(GetParam());
}
TEST_P(MistakenPickingScript, StrictStopsAfterReadingAndKeepsTheEarlierOutput) {
  ExpectStrictStopsAfterReading(GetParam());
}
TEST_P(MistakenPickingScript, CheckReportsAndWritesNothing) {
  ExpectCheckReportsAndWritesNothing(GetParam());
}

std::string OneLevel(const std::string& statements) { return kBitmaps + statements; }
// With an empty argument this is a plain level, the mended partner of each mistake that leaves the
// level unchanged.
Scripts One(const std::string& statements) { return {{"one.txt", OneLevel(statements)}}; }

// A message whose first 49 characters are kept and the rest is words.
const std::string kKept = "Every pibbler got home. " + std::string(25, '!');

// Mended scripts reach odd values by other means: a byte wraps, so 300 becomes 300 - 256 = 44, and
// a repeated keyword adds up, so climber 75 given twice makes 150. A left direction adds 128, so
// flame start 70 becomes 198, which is 192 + 6 and reads as right with start 6. Columns count from
// 1: "description = " takes 14 characters, so the 50th character of its text, the first one cut,
// stands in column 15 + 49 = 64.
INSTANTIATE_TEST_SUITE_P(
    Cases, MistakenScript,
    testing::Values(
        Mistake{"MisspeltKeyword", One("climbr = 3\n"),
                "one.txt:4:1: warning: \"climbr\" is no keyword, so the statement has no effect; "
                "did you mean \"climber\"?\n",
                One("")},
        Mistake{"MisspeltDescription", One("descripton = Over the hill\n"),
                "one.txt:4:1: warning: \"descripton\" is no keyword, so the statement has no "
                "effect; did you mean \"description\"?\n",
                One("")},
        Mistake{"UnknownWord", One("pibblers = 20\n"),
                "one.txt:4:1: warning: \"pibblers\" is no keyword, so the statement has no "
                "effect\n",
                One("")},
        Mistake{"ValueWithoutEquals", One("climber 3\n"),
                "one.txt:4:1: warning: climber has no \"=\" before its value: 0 is added\n",
                One("")},
        Mistake{"NoNumber", One("climber =\nfloater = 2\n"),
                "one.txt:4:1: warning: climber has no number behind its \"=\": 0 is added\n",
                One("floater = 2\n")},
        Mistake{"WordForNumber", One("climber = abc\n"),
                "one.txt:4:11: warning: the value of climber is no number: 0 is added\n", One("")},
        Mistake{"MalformedNumber", One("climber = 3x\n"),
                "one.txt:4:12: warning: the number 3 of climber is followed by \"x\": 3 is added, "
                "and what follows is read as the next statement\n",
                One("climber = 3\n")},
        Mistake{"HexadecimalNumber", One("climber = 0x10\n"),
                "one.txt:4:11: warning: hexadecimal is not read: climber = 0x10 adds 0, and "
                "\"x10\" is read as the next statement; write 16 for 0x10\n",
                One("")},
        Mistake{"ByteOrderMark",
                {{"one.txt", "\xEF\xBB\xBF" + OneLevel("climbr = 3\n")}},
                "one.txt:1:1: warning: the script starts with a UTF-8 byte-order mark (the bytes "
                "EF BB BF, which some editors write first); it is skipped\n"
                "one.txt:4:1: warning: \"climbr\" is no keyword, so the statement has no effect; "
                "did you mean \"climber\"?\n",
                One("")},
        Mistake{"NumberWraps", One("startx1 = 300\n"),
                "one.txt:4:11: warning: startx1 = 300 does not fit in a byte (0 to 255) and "
                "wraps: startx1 holds 44\n",
                One("startx1 = 44\n")},
        Mistake{"NegativeNumber", One("bomber = -1\n"),
                "one.txt:4:10: warning: bomber = -1 does not fit in a byte (0 to 255) and wraps: "
                "bomber holds 255\n",
                One("bomber = 255\n")},
        Mistake{"PositionBelowThePicture", One("starty1 = 60\n"),
                "one.txt:4:11: warning: starty1 = 60 is out of range (0 to 51, the rows of the "
                "picture): starty1 holds 60\n",
                One("starty1 = 30\nstarty1 = 30\n")},
        Mistake{"CountOutOfRange", One("climber = 150\n"),
                "one.txt:4:11: warning: climber = 150 is out of range (0 to 99, a count): "
                "climber holds 150\n",
                One("climber = 75\nclimber = 75\n")},
        Mistake{"TimeOutOfRange", One("second = 75\n"),
                "one.txt:4:10: warning: second = 75 is out of range (0 to 59, seconds): second "
                "holds 75\n",
                One("second = 70\nsecond = 5\n")},
        Mistake{"KeywordTwice", One("climber = 3\nfloater = 1\nclimber = 3\n"),
                "one.txt:6:1: warning: climber is given on line 4 and again on line 6: the values "
                "add up and climber holds 6\n",
                One("climber = 6\nfloater = 1\n")},
        // The picked values appended, and only generate taken out.
        Mistake{"PositionTwiceAfterPicking",
                One("startx1 = 24\n\n; The following commands have been added by the Pibbler "
                    "Level creator\nstartx1 = 30\n"),
                "one.txt:7:1: warning: startx1 is given on line 4 and again on line 7: the values "
                "add up and startx1 holds 54\n",
                One("startx1 = 54\n")},
        Mistake{"DoorDirectionTypo", One("starty1 = 20\nstart1direction = lfet\n"),
                "one.txt:5:19: warning: \"lfet\" is no door direction (left or right): starty1 "
                "keeps 20\n",
                One("starty1 = 20\n"), "Error : Unknown flame direction '= lfet*'"},
        Mistake{"FlameDirectionTypo", One("flame1start = 5\nflame1direction = sideways\n"),
                "one.txt:5:19: warning: \"sideways\" is no flame direction (up, down, left or "
                "right): flame1start keeps 5\n",
                One("flame1start = 5\n"), "Error : Unknown flame direction '= sideways*'"},
        Mistake{"FlameStartTooBigForItsDirection",
                One("flame1start = 70\nflame1direction = left\n"),
                "one.txt:4:1: warning: flame1start 70 is 64 or more, so it does not fit beside "
                "flame1direction left: flame1start holds 198, which reads as right with start "
                "6\n",
                One("flame1start = 198\n")},
        Mistake{"UpwardFlameWithStartZero",
                One("flamex1 = 100\nflame1start = 0\nflame1direction = up\n"),
                "one.txt:6:1: warning: flame1direction up with flame1start 0 leaves 0, which "
                "becomes the default 255: the flame points right with start 63; give "
                "flame1start 1 or more\n",
                One("flamex1 = 100\n")},
        Mistake{"DirectionLineWithTwoWords",
                One("flame1start = 4\nflame1direction = right ; pointing up\n"),
                "one.txt:5:19: warning: \"right ; pointing up\" holds more than one direction "
                "word (a \";\" starts no comment here): up is taken (up, down, left and right "
                "are tried in that order)\n",
                One("flame1start = 4\nflame1direction = up\n")},
        Mistake{"RatingMessageCut", One("ifpibin1 = 20, " + kKept + " well done\n"),
                "one.txt:4:65: warning: the rating message is longer than 49 characters: only "
                "its first 49 are kept, and the rest of the line is read as statements\n",
                One("ifpibin1 = 20, " + kKept + "\n")},
        Mistake{"DescriptionCut", One("description = " + std::string(60, 'd') + "\n"),
                "one.txt:4:64: warning: the description \"" + std::string(60, 'd') +
                    "\" is longer than 49 characters; only its first 49 are kept\n",
                One("description = " + std::string(49, 'd') + "\n")},
        Mistake{"EmptyDescriptionTakesTheNextLine", One("description =\nclimber = 2\n"),
                "one.txt:4:1: warning: description has no text on its line, so the next line, "
                "\"climber = 2\", is taken as its text\n",
                One("description = climber = 2\n")},
        Mistake{"EmptyRatingMessageTakesTheNextLine", One("ifpibin1 = 20\nifpibin2 = 10, Good\n"),
                "one.txt:4:1: warning: ifpibin1 has no message on its line, so the next line, "
                "\"ifpibin2 = 10, Good\", is taken as its message\n",
                One("ifpibin1 = 20, ifpibin2 = 10, Good\n")},
        Mistake{"SemicolonInDescription", One("description = Over the hill ; the first level\n"),
                "one.txt:4:29: warning: \";\" is text in a description, not a comment: the "
                "description is \"Over the hill ; the first level\"\n",
                One("description =\nOver the hill ; the first level\n")},
        Mistake{"SemicolonInRatingMessage", One("ifpibin1 = 20, Well done ; all home\n"),
                "one.txt:4:26: warning: \";\" is text in a rating message, not a comment: the "
                "rating message is \"Well done ; all home\"\n",
                One("ifpibin1 = 20 Well done ; all home\n")},
        Mistake{"LoneSemicolon", One(";\n\nclimber = 5\n"),
                "one.txt:4:1: warning: the \";\" has nothing behind it on its line, so line 6, "
                "\"climber = 5\", is taken as its comment and has no effect\n",
                One("")},
        Mistake{"TwoKeywordsInOneToken", One("speed climber = 9\n"),
                "one.txt:4:7: warning: \"speed climber\" holds two keywords, climber and speed: "
                "only climber is read\n",
                One("climber = 9\n")},
        Mistake{"NameWithoutEquals", One("name Pibbles\n"),
                "one.txt:4:1: warning: name has no \"=\" before its value: nothing is stored\n",
                One("")},
        Mistake{"FileNameFromTheNextLine",
                {{"one.txt", "lookbmp =\n  look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n"}},
                "one.txt:1:1: warning: lookbmp has no value on its line, so \"look.bmp\" from "
                "line 2 is taken as its lookbmp file name\n",
                One("")},
        Mistake{"SecondScriptOfAChain",
                {{"one.txt", OneLevel("next = two.txt\n")},
                 {"two.txt", "lookbmp = look.bmp\nhardbmp = hard.bmp\nclimbr = 2\n"}},
                "two.txt:3:1: warning: \"climbr\" is no keyword, so the statement has no effect; "
                "did you mean \"climber\"?\n",
                {{"one.txt", OneLevel("next = two.txt\n")},
                 {"two.txt", "lookbmp = look.bmp\nhardbmp = hard.bmp\n"}}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Cases, MistakenPickingScript,
    testing::Values(
        Mistake{"GenerateWithPositions",
                One("startx1 = 24\nstarty1 = 8\nstart1direction = right\ngenerate\n"),
                "one.txt:7:1: warning: the positions picked for generate replace the 2 position "
                "values this script gives (the first is startx1 on line 4); the start "
                "directions it gives are kept\n",
                One("startx1 = 24\nstarty1 = 8\nstart1direction = right\n"), "",
                "one.txt:7:1: note: --check picks no positions: the level is checked with the "
                "positions its script gives\n"},
        Mistake{"GenerateWithAValue", One("generate = no\n"),
                "one.txt:4:10: warning: generate takes no value: what follows it has no effect, "
                "and the positions are picked all the same\n",
                One(""), "",
                "one.txt:4:1: note: --check picks no positions: the level is checked with the "
                "positions its script gives\n"}),
    CaseName());

// A picture's warning is a warning too: a strict build stops after its level.
TEST(Strict, StopsOnAPictureWarningAfterItsLevel) {
  Workspace w(
      Scripts{{"one.txt", "lookbmp = look.bmp\nhardbmp = short.bmp\nanimbmp = strip.bmp\n"}});
  // Cutting the file at 1000 bytes keeps the 118 bytes before the pixels and 882 bytes of rows.
  // The 52 rows of 256 pixels at 4 bits need 52 * 128 = 6656 bytes, so the picture can be read but
  // is too short.
  WriteFile(w.dir / "short.bmp", ReadFile(w.dir / "look.bmp").substr(0, 1000));
  WriteFile(w.dir / "pack.86s", kEarlierPack);
  // The ordinary build comes first to show that the short picture alone gives a warning and no
  // failure.
  RunResult built = w.Run({"one.txt", "out.86s"});
  EXPECT_EQ(built.status, 0);
  const std::string warning =
      "one.txt:2:11: warning: \"short.bmp\": 1000 bytes long, too short for 52 rows from byte "
      "118; it is read as 256 x 52 pixels at 4 bits per pixel from byte 118\n";
  // Compares just the start, since the summary of the finished build follows the warning.
  EXPECT_EQ(built.errors.substr(0, warning.size()), warning);
  RunResult strict = w.Run({"--strict", "one.txt", "pack.86s"});
  EXPECT_EQ(strict.status, 1);
  // Unlike a warning from the script, this one arises while the pictures are loaded, so the import
  // text is already out. The texts of the decompression test and the confirmation must be absent.
  EXPECT_EQ(strict.output, kBanner + kScanning + kImported);
  EXPECT_EQ(strict.errors,
            warning + NothingWritten("pack.86s", "--strict, and \"one.txt\" has warnings", 1));
  EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
}

// Names are shown from the directories given since the last reset only.
TEST(ShownName, ComesFromTheDirectoriesGivenSinceTheReset) {
  // Each case runs the whole sequence: give some directories, reset, give others, then ask for the
  // shown form of a name.
  struct Case {
    std::vector<const char*> before, after;  // given before and after the reset
    const char* name;
    const char* shown;
  };
  // Directories given one after another are joined in that order, so "other" and "deeper" show
  // a.txt as other/deeper/a.txt. An empty directory adds no prefix, and a name that is absolute
  // already is shown as it stands.
  const Case cases[] = {
      {{"work"}, {}, "a.txt", "a.txt"},
      {{"work"}, {"other"}, "a.txt", "other/a.txt"},
      {{"work", "sub"}, {"other", "deeper"}, "a.txt", "other/deeper/a.txt"},
      {{"work"}, {""}, "a.txt", "a.txt"},
      {{}, {"/abs"}, "a.txt", "/abs/a.txt"},
      {{"work"}, {"other"}, "/abs/a.txt", "/abs/a.txt"},
  };
  for (const Case& c : cases) {
    for (const char* directory : c.before) ShowNamesFrom(directory);
    // Has to drop whatever the loop above gave, and also what the previous case left behind.
    // Otherwise "work" would turn up in the expected names.
    ResetBuildState();
    for (const char* directory : c.after) ShowNamesFrom(directory);
    EXPECT_STREQ(ShownName(c.name), c.shown) << c.name << " from " << c.after.size();
  }
  // The directories are state of the whole process, so they are dropped once more for the tests
  // that run after this one.
  ResetBuildState();
}

}  // namespace
