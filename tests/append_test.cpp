// Whole in-process builds with `generate`: the picks, the question and the
// lines appended to the script of the level picked.
#include "script/append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif
#ifdef __linux__
#include <sys/ptrace.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/piblev.h"
#include "display_double.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "report/console.h"
#include "test_support.h"
#include "window.h"

namespace {

// Runs the whole builder inside the test process, with mouse clicks queued on a scripted display
// and the answers fed through a stream, then compares scripts, pack, console text and exit status
// with what was expected. A test writes its scripts into a scratch directory, queues the picks,
// and only then builds, since the build consumes the queue. The later tests disturb the save
// itself: the script's name is led elsewhere, the disk is full, permissions are missing, or a
// signal arrives in the middle. What they hold the appender to is that a script ends up either as
// it was or with the whole block added.
struct Pos {
  int x, y;
};

using Picks = std::array<Pos, 7>;
// The order is the one `Appended` reads: start 1, end 1, start 2, end 2, then the three flames.
// The rows here are low enough that masking with 127 changes none of them.
const Picks kPicks{{{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};

// This text and the reminder are searched for in the captured console, so they must match the
// program's output character for character, including the `\n\r` order.
const char kQuestion[] = "Would you like to save theses the new values in the script file? [Y/N]";
const char kReminder[] =
    "\n\rMake sure to remove the 'Generate' command and duplicates if present\n\r";

// The block the appender writes for these picks, the flames all pointing up.
std::string Appended(const Picks& p, const std::string& eol) {
  // Keyword, value and line ending are joined here so that a block can be built with the script's
  // own ending, LF or CRLF.
  auto line = [&](const char* keyword, int value) {
    return std::string(keyword) + " = " + std::to_string(value) + eol;
  };
  // The leading line break keeps the block off a last script line that has none of its own. A
  // start is shifted 8 to the right and an end 4 right and 8 down, then columns wrap at 256 and
  // rows at 128: the pick (10, 4) gives startx1 = 18 and starty1 = 4, and (40, 30) gives endx1 =
  // 44 and endy1 = 38. Flames are written without a shift.
  return eol + "; The following commands have been added by the Pibbler Level creator" + eol +
         line("startx1", (p[0].x + 8) & 255) + line("starty1", p[0].y & 127) +
         line("endx1", (p[1].x + 4) & 255) + line("endy1", (p[1].y + 8) & 127) +
         line("startx2", (p[2].x + 8) & 255) + line("starty2", p[2].y & 127) +
         line("endx2", (p[3].x + 4) & 255) + line("endy2", (p[3].y + 8) & 127) +
         line("flamex1", p[4].x) + line("flamey1", p[4].y & 127) + line("flamex2", p[5].x) +
         line("flamey2", p[5].y & 127) + line("flamex3", p[6].x) + line("flamey3", p[6].y & 127);
}

// Clicks are taken in array order, so one call serves one level with `generate`; a chain needs a
// call for each such level, in chain order.
void QueuePicks(const Picks& p) {
  for (const Pos& at : p) scripted::Click(at.x, at.y);
}

// Holds what the build tests share: three valid bitmaps, the script text that names them and a way
// to run the builder. Tests with parameters derive from it and add WithParamInterface.
class Generate : public testing::Test {
 protected:
  void SetUp() override {
    // The scripted display is shared by the whole process, so clicks, modes and titles from an
    // earlier test have to be cleared first.
    scripted::Reset();
    WriteFile(dir / "look.bmp",
              MakeBmp(256, 52, [](int x, int y) { return (x / 8 + y / 4) % 16; }));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int x, int) { return x < 128 ? 0 : 15; }));
    WriteFile(dir / "anim.bmp", MakeBmp(72, 8, [](int x, int y) { return (x + y) % 16; }));
  }

  // A script over the fixture's bitmaps; `lines` follow, each ended by `eol`.
  std::string Script(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    // The bitmaps are named by full path, so the build doesn't depend on the directory the tests
    // run in. `/` binds tighter than `+`, so the path is joined before it is put into the line.
    std::string text = "lookbmp = " + dir / "look.bmp" + eol + "hardbmp = " + dir / "hard.bmp" +
                       eol + "animbmp = " + dir / "anim.bmp" + eol;
    for (const std::string& l : lines) text += l + eol;
    return text;
  }

  int Build(const std::string& answers) { return BuildAnswering(OpenText(answers)); }

  // Builds one.txt to `output`, the appender's answers read from `input`,
  // which it closes.
  int BuildAnswering(std::FILE* input) {
    // AnswerInput is a global that the appender reads from. It is set for this build and cleared
    // before the stream is closed, so that no later build finds a closed stream there.
    AnswerInput = input;
    // RunBuilder takes a `char*` array, so the arguments need writable strings that live until it
    // returns.
    std::string first = dir / "one.txt";
    std::string program = "piblev";
    char* argv[] = {program.data(), first.data(), output.data(), nullptr};
    int status;
    {
      // The capture covers just the run. Its text is fetched before the block ends, and assertions
      // made afterwards print to the real console again.
      ConsoleCapture capture;
#ifndef _WIN32
      // A build that waits for ever ends the tests instead of hanging them.
      alarm(60);
#endif
      status = RunBuilder(3, argv);
#ifndef _WIN32
      // Cancels the pending alarm; left running, it would end the process in the middle of a later
      // test.
      alarm(0);
#endif
      console = capture.text();
    }
    AnswerInput = nullptr;
    std::fclose(input);
    return status;
  }

  // `dir` must stay declared before `output`, whose initializer uses it. Tests whose scratch
  // directory is read-only or searched for leftovers point `output` at another one.
  ScratchDir dir;
  std::string output = dir / "out.86s";
  std::string console;
};

// One answer typed after the picks of a second level, and whether it saves them. `picks` has a
// default, so just the case about high rows names its own.
struct AnswerCase {
  const char* name;
  std::string eol;      // the first script's line ending
  bool finalLineBreak;  // whether its last line has one
  std::string answer;
  bool appends;
  Picks picks = kPicks;
};
// Without this, GoogleTest would print the parameter as raw bytes in a failure message; the same
// goes for the other PrintTo overloads here.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// Generate already derives from testing::Test, so the parameter comes in through
// WithParamInterface rather than a second TestWithParam base.
class Answers : public Generate, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, AppendToTheLevelsOwnScriptOnYesOnly) {
  const AnswerCase& c = GetParam();
  std::string first = Script({"name = PACK", "next = " + dir / "two.txt"});
  // The old `startx1 = 99` shows that the picks win over a value in the script, and the direction
  // line sets a bit that the picks must leave alone.
  std::string second = Script({"generate", "startx1 = 99", "start1direction = left"}, c.eol);
  // Cuts the whole ending, two characters for CRLF, so that the file stops right behind its last
  // command.
  if (!c.finalLineBreak) second.resize(second.size() - c.eol.size());
  WriteFile(dir / "one.txt", first);
  WriteFile(dir / "two.txt", second);
  // Only the second level has `generate`, so seven clicks are enough for the chain.
  QueuePicks(c.picks);

  ASSERT_EQ(Build(c.answer), 0) << console;
  // Comparing the full text also catches a changed line ending or a byte lost from the old part.
  EXPECT_EQ(ReadFile(dir / "two.txt"), c.appends ? second + Appended(c.picks, c.eol) : second);
  EXPECT_EQ(ReadFile(dir / "one.txt"), first);
  EXPECT_TRUE(FileExists(dir / "out.86s"));
  EXPECT_NE(console.find(kQuestion), std::string::npos);
  EXPECT_EQ(console.find(kReminder) != std::string::npos, c.appends);
  // The level is built with the picks whatever the answer, and its first
  // door still starts to the left.
  EXPECT_EQ(BufI[kParams + kStartX1], (c.picks[0].x + 8) & 255);
  // The top bit of the start row holds the direction, so a pick in row 4 is stored as 4 | 128 =
  // 132. A pick in row 130 first loses its own top bit: 130 & 127 = 2, stored as 130 again.
  EXPECT_EQ(BufI[kParams + kStartY1], (c.picks[0].y & 127) | 128);
  // Text mode is 3 and graphics mode 0x13: both levels go through graphics, with text mode before,
  // between and after them. The single title below shows that just the level being picked opened a
  // window.
  EXPECT_EQ(scripted::Modes(), (std::vector<unsigned char>{3, 0x13, 3, 0x13, 3}));
  ASSERT_EQ(scripted::Titles().size(), 1u);
  EXPECT_NE(scripted::Titles()[0].find("two.txt"), std::string::npos);
}

// An answer saves when it starts with y or Y, whether or not a line break follows; an empty line
// or the end of input counts as no. In the last case row 130 becomes 2, and the end row 150
// becomes (150 + 8) & 127 = 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    testing::Values(AnswerCase{"YesLf", "\n", true, "y\n", true},
                    AnswerCase{"YesCrLf", "\r\n", true, "y\r\n", true},
                    AnswerCase{"UpperCaseYes", "\n", true, "Y", true},
                    AnswerCase{"YesAfterALastLineWithoutBreak", "\r\n", false, "y", true},
                    AnswerCase{"No", "\n", true, "n\n", false},
                    AnswerCase{"EnterAlone", "\n", true, "\n", false},
                    AnswerCase{"OtherLetter", "\n", true, "x", false},
                    AnswerCase{"NoInputAtAll", "\n", true, "", false},
                    AnswerCase{"RowsOf128OrMoreLoseTheirTopBit", "\n", true, "y", true,
                               Picks{{{10, 130},
                                      {40, 150},
                                      {90, 140},
                                      {130, 190},
                                      {160, 135},
                                      {190, 160},
                                      {230, 180}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Picks of the three levels of a chain, each its own.
const std::array<Picks, 3> kLevelPicks{
    kPicks, Picks{{{20, 6}, {50, 32}, {100, 9}, {140, 22}, {170, 3}, {200, 12}, {240, 31}}},
    Picks{{{30, 7}, {60, 33}, {110, 10}, {150, 23}, {180, 4}, {210, 13}, {250, 32}}}};
// In chain order, parallel to `kLevelPicks`: the script at index i is expected to receive the
// picks at index i.
const char* const kScripts[3] = {"one.txt", "two.txt", "three.txt"};

// Scratch names that start with a dot: a copy or a temporary file left
// behind (the tests make none of their own).
std::vector<std::string> HiddenFiles(const std::string& dir) {
  // Errors go into `error` instead of being thrown; a failed step turns the iterator into the end
  // iterator and the loop stops. Links to directories are not followed, so a linked directory
  // isn't searched twice.
  std::vector<std::string> hidden;
  std::error_code error;
  for (auto at = std::filesystem::recursive_directory_iterator(dir, error);
       at != std::filesystem::recursive_directory_iterator(); at.increment(error))
    if (at->path().filename().string()[0] == '.') hidden.push_back(at->path().string());
  return hidden;
}

// The search resumes one character after a match, so overlapping matches would count too; the
// question and the reminder can't overlap themselves.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The answers are one text for the whole build, read by one level after another. `saved` is set
// just for levels that also have `generate`.
struct ChainCase {
  const char* name;
  std::array<bool, 3> generate;  // which levels hold `generate`
  std::string answers;
  std::array<bool, 3> saved;  // which scripts get their level's lines
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// Adds a chain of three levels to the fixture, in which any of them may ask for picks.
class ThreeScripts : public Generate {
 protected:
  // Writes the chain; returns the scripts' texts.
  std::array<std::string, 3> WriteChain(const std::array<bool, 3>& generate) {
    // The texts are returned so that a test can compare a script with what it held before the
    // build, byte for byte.
    std::array<std::string, 3> texts;
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> lines;
      if (generate[i]) lines.push_back("generate");
      // The last script names no next one, which ends the chain.
      if (i < 2) lines.push_back("next = " + dir / kScripts[i + 1]);
      texts[i] = Script(lines);
      WriteFile(dir / kScripts[i], texts[i]);
    }
    return texts;
  }
};

// Shows how answers are shared out between levels when one input stream serves them all.
class Chain : public ThreeScripts, public testing::WithParamInterface<ChainCase> {};

TEST_P(Chain, EachAnswerIsALineAndEachLevelsLinesGoToItsOwnScript) {
  const ChainCase& c = GetParam();
  std::array<std::string, 3> before = WriteChain(c.generate);
  int asked = 0, saved = 0;
  for (int i = 0; i < 3; ++i)
    if (c.generate[i]) {
      // Queued in chain order and just for levels that will ask; a set for a level without
      // `generate` would be taken by the next one that does.
      QueuePicks(kLevelPicks[i]);
      ++asked;
      saved += c.saved[i];
    }

  ASSERT_EQ(Build(c.answers), 0) << console;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(dir / kScripts[i]),
              c.saved[i] ? before[i] + Appended(kLevelPicks[i], "\n") : before[i])
        << kScripts[i];
  // The counts catch a question asked twice or skipped, which the scripts alone wouldn't show when
  // the answer is no.
  EXPECT_EQ(Count(console, kQuestion), static_cast<std::size_t>(asked));
  EXPECT_EQ(Count(console, kReminder), static_cast<std::size_t>(saved));
  // The same remainder is expected however many levels were picked, so a level that took more or
  // fewer clicks than its own would show here.
  EXPECT_EQ(scripted::PollsLeft(), 1);
}

// One line answers one question, and its first letter decides. After "yy" the second y is dropped
// with the rest of its line, so the second level meets the end of input and isn't saved; in
// "yes\nno\n" the letters "es" are not read as the second answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, Chain,
    testing::Values(
        ChainCase{"YesEnterYesEnter", {false, true, true}, "y\ny\n", {false, true, true}},
        ChainCase{"CrLfAnswers", {false, true, true}, "Y\r\ny\r\n", {false, true, true}},
        ChainCase{"YesThenEnterAlone", {false, true, true}, "y\n\n", {false, true, false}},
        ChainCase{"EnterThenYes", {false, true, true}, "\ny\n", {false, false, true}},
        ChainCase{"TwoLettersOnOneLine", {false, true, true}, "yy", {false, true, false}},
        ChainCase{"AWordAnswersOnce", {false, true, true}, "yes\nno\n", {false, true, false}},
        ChainCase{"EndOfInputIsNo", {false, true, true}, "y\n", {false, true, false}},
        ChainCase{"FirstAndLastLevels", {true, false, true}, "y\ny\n", {true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// How the stop message should read after the first two levels were answered and the third was
// broken off.
struct StopCase {
  const char* name;
  std::string answers;  // for the first two levels
  std::string kept;     // what the message says was written
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAfterSaving : public ThreeScripts, public testing::WithParamInterface<StopCase> {};

TEST_P(StopAfterSaving, TheMessageSaysWhichPicksWereKept) {
  const StopCase& c = GetParam();
  // All three levels ask, so the chain gets past two answers before the window closes during the
  // third level's picks.
  std::array<std::string, 3> before = WriteChain({true, true, true});
  WriteFile(dir / "out.86s", "old");
  QueuePicks(kLevelPicks[0]);
  QueuePicks(kLevelPicks[1]);
  // One click of the seven, then the close: the stop comes in the middle of a level, not between
  // two.
  scripted::Click(10, 10);
  scripted::EndWindow(kWindowClosed);

  EXPECT_EQ(Build(c.answers), 1);
  std::string kept = c.kept;
  // The cases name the scripts without a directory, as the scratch path isn't known until the test
  // runs; here they get their full paths. Once replaced, a name begins at `at` + path length + 1,
  // so the search resumes one further on and can't find the same name again. With a path of 7
  // characters that is `at` + 9.
  for (int i = 0; i < 2; ++i)
    for (auto at = kept.find(kScripts[i]); at != std::string::npos;
         at = kept.find(kScripts[i], at + dir.path().size() + 2))
      kept.replace(at, std::strlen(kScripts[i]), dir / kScripts[i]);
  EXPECT_NE(console.find("Error : The window was closed before the positions of \"" +
                         dir / "three.txt" + "\" were placed; " + kept + "\n"),
            std::string::npos)
      << console;
  // Picks already saved stay saved, but the pack is all or nothing: the earlier output must
  // survive the stop.
  EXPECT_EQ(ReadFile(dir / "out.86s"), "old");
  EXPECT_EQ(ReadFile(dir / "three.txt"), before[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopAfterSaving,
    testing::Values(
        StopCase{"NothingSaved", "n\nn\n", "nothing was written"},
        StopCase{"OneSaved", "n\ny\n",
                 "nothing was written but the positions saved to \"two.txt\""},
        StopCase{"TwoSaved", "y\ny\n",
                 "nothing was written but the positions saved to \"one.txt\" and \"two.txt\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the appender directly instead of building five levels. Five saves give a message with
// three names and "2 more".
TEST_F(Generate, TheKeptScriptsAreListedAfterThree) {
  In = nullptr;
  std::FILE* input = OpenText("y\ny\ny\ny\ny\n");
  AnswerInput = input;
  // The list of saved scripts outlives a single call, so it has to be emptied before the first
  // save; the last two lines check that a reset does empty it.
  ResetAppender();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
    WriteFile(dir / name, "; level\n");
    In = std::fopen((dir / name).c_str(), "rb");  // as the build leaves it
    ConsoleCapture capture;
    EXPECT_TRUE(AppendValues((dir / name).c_str()));
  }
  AnswerInput = nullptr;
  std::fclose(input);
  EXPECT_EQ(std::string(WrittenSoFar()), "nothing was written but the positions saved to \"" +
                                             dir / "a.txt" + "\", \"" + dir / "b.txt" + "\", \"" +
                                             dir / "c.txt" + "\" and 2 more");
  ResetAppender();
  EXPECT_EQ(std::string(WrittenSoFar()), "nothing was written");
}

TEST_F(Generate, AScriptThatCantBeAppendedToIsReportedAndTheStatusTells) {
  WriteFile(dir / "one.txt", Script({"next = " + dir / "two.txt"}));
  WriteFile(dir / "two.txt", Script({"generate"}));
  // While the second level is being picked, its script (still open, which
  // Windows lets be renamed but not removed) makes room for a directory.
  scripted::Do([this] {
    // A directory can't be opened for appending, even by root, so this fails the same way whoever
    // runs the tests, unlike a removed write permission.
    std::filesystem::rename(dir / "two.txt", dir / "two.old");
    std::filesystem::create_directory(dir / "two.txt");
  });
  // Queued after the action above, so that the name is already changed when the picks are taken
  // and the question is asked.
  QueuePicks(kPicks);

  // A failed save doesn't stop the build. It goes on to the checksum and writes the pack, and the
  // separate status tells a caller that the picks are not in the script.
  ASSERT_EQ(Build("y\n"), kPicksNotSaved) << console;
  EXPECT_NE(console.find("Error : Can't append the new values to \"" + dir / "two.txt" +
                         "\": Is a directory; nothing was appended\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Confirming the checksum...\r\n"), std::string::npos);
  EXPECT_NE(console.find("; 0 warnings; the positions picked for \"" + dir / "two.txt" +
                         "\" were not saved\n"),
            std::string::npos)
      << console;
  EXPECT_TRUE(FileExists(dir / "out.86s"));
}

#ifndef _WIN32  // a file size limit stands for a full disk
// The parameter is the number of bytes that still fit behind the script's own length: 0 fails at
// the first added byte, 100 in the middle of the block.
class FullDisk : public Generate, public testing::WithParamInterface<int> {};

TEST_P(FullDisk, AppendsNothingAndTheStatusTells) {
  // A long script, so that the file size limit lies above the pack's size and
  // the console's; the block then finds room for `room` bytes only.
  std::string script = Script({"generate"});
  // The added line is 50 bytes long, so 400 of them make the script grow by 20,000 bytes.
  for (int i = 0; i < 400; ++i) script += "; a long level script, line after line of comment\n";
  WriteFile(dir / "one.txt", script);
  QueuePicks(kPicks);
  // A first build without the limit and with the answer no gives the pack to compare with, and
  // leaves the script as it was.
  ASSERT_EQ(Build("n\n"), 0) << console;
  std::string pack = ReadFile(dir / "out.86s");
  // If the pack weren't well below the script's length, the limit might hit the pack instead of
  // the append, and the test would prove nothing about the script.
  ASSERT_LT(pack.size() + 1000, script.size());

  QueuePicks(kPicks);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  // Just the soft limit is lowered. Raising it again up to the hard limit needs no privilege, so
  // it can be restored below.
  limit.rlim_cur = script.size() + static_cast<unsigned>(GetParam());
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
  // fails with EFBIG instead, and the appender sees an ordinary error.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int status = Build("y\n");
  // Restored before the expectations, so that a test log written to a file isn't cut off by the
  // same limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(status, kPicksNotSaved) << console;
  EXPECT_EQ(ReadFile(dir / "one.txt"), script);
  EXPECT_NE(console.find("Error : Can't append the new values to \"" + dir / "one.txt" +
                         "\": File too large; nothing was appended\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(ReadFile(dir / "out.86s"), pack) << "the pack is written all the same";
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Room, FullDisk, testing::Values(0, 100),
                         [](const auto& info) { return "Room" + std::to_string(info.param); });
#endif

// The answer stream of a test that changes what the script's name leads to
// after the build read it; queue it before the picks. `action` runs as the
// appender reads the answer, after its question, where the C library can
// call back from a stream; elsewhere while the positions are picked, which
// is after the script was read as well.
std::FILE* AnswerAfter(const std::function<void()>& action, const std::string& answer) {
#ifdef __GLIBC__
  // Lives as long as the stream: the close callback deletes it, which happens when BuildAnswering
  // calls fclose.
  struct Answer {
    std::function<void()> action;
    std::string text;
    std::size_t at = 0;
  };
  cookie_io_functions_t calls{};
  calls.read = [](void* cookie, char* bytes, std::size_t size) -> ssize_t {
    auto* answer = static_cast<Answer*>(cookie);
    // The stream may be read several times, also at its end. Exchanging the function for an empty
    // one before the call makes the action run once.
    if (answer->action) std::exchange(answer->action, nullptr)();
    // Hands out what is left, at most `size` bytes. When nothing is left the count is 0, which
    // stdio takes as the end of input.
    std::size_t count = std::min(size, answer->text.size() - answer->at);
    std::memcpy(bytes, answer->text.data() + answer->at, count);
    answer->at += count;
    return static_cast<ssize_t>(count);
  };
  calls.close = [](void* cookie) {
    delete static_cast<Answer*>(cookie);
    return 0;
  };
  return fopencookie(new Answer{action, answer}, "r", calls);
#else
  // The action joins the same queue as the clicks, which is why this function has to be called
  // before QueuePicks.
  scripted::Do(action);
  return OpenText(answer);
#endif
}

// The part of the error message shared by all the swaps, whether a file, a link or a pipe took the
// script's place.
const char kReplaced[] =
    "It is not the file that was read any more: it was moved, replaced or made a link since";
const char kStranger[] = "; a file the script's name was made to lead to\n";

// The target is stored as given. A relative one is resolved from the directory that holds the
// link, not from the directory the tests run in.
void Link(const std::string& target, const std::string& link) {
  std::filesystem::create_symlink(target, link);
}

// Whether symbolic links can be made in `dir` (Windows may not let a user).
bool CanLink(const std::string& dir) {
  std::error_code error;
  // A link to a missing target can be made, so the probe needs no file of its own.
  std::filesystem::create_symlink("anything", dir + "/probe", error);
  if (error) return false;
  std::filesystem::remove(dir + "/probe");
  return true;
}

// How the second script stands when the build reads it, and what leads its
// name elsewhere before the lines are saved.
struct SwapCase {
  const char* name;
  void (*place)(const std::string& dir);  // two.txt's text is written at `read` after this
  const char* read;                       // the file the build reads
  void (*swap)(const std::string& dir);
  const char* stranger;  // the file the name leads to then, holding kStranger ("": a pipe)
  bool links = true;     // symbolic links are made
};
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

// For cases in which two.txt starts out as an ordinary file and nothing has to be prepared.
void AsItIs(const std::string&) {}

const SwapCase kSwaps[] = {
    {"MovedAndAnotherFileInItsPlace", AsItIs, "two.txt",
     [](const std::string& dir) {
       // Renaming keeps the script alive under another name, so the test can check afterwards that
       // it got no lines there either.
       std::filesystem::rename(dir + "/two.txt", dir + "/two.old");
       WriteFile(dir + "/two.txt", kStranger);
     },
     "two.txt", false},
    {"MovedAndALinkInItsPlace", AsItIs, "two.txt",
     [](const std::string& dir) {
       std::filesystem::rename(dir + "/two.txt", dir + "/two.old");
       WriteFile(dir + "/elsewhere.txt", kStranger);
       Link("elsewhere.txt", dir + "/two.txt");
     },
     "elsewhere.txt"},
    {"ItsLinkMadeToLeadElsewhere",
     [](const std::string& dir) {
       std::filesystem::create_directory(dir + "/sub");
       Link("sub/two.txt", dir + "/two.txt");
     },
     "sub/two.txt",
     [](const std::string& dir) {
       WriteFile(dir + "/elsewhere.txt", kStranger);
       // The link is replaced and its old target stays in place, so sub/two.txt can still be
       // compared after the build.
       std::filesystem::remove(dir + "/two.txt");
       Link("elsewhere.txt", dir + "/two.txt");
     },
     "elsewhere.txt"},
    {"ALinkedDirectoryMadeToLeadElsewhere",
     [](const std::string& dir) {
       std::filesystem::create_directory(dir + "/real");
       std::filesystem::create_directory(dir + "/other");
       std::filesystem::create_directory_symlink("real", dir + "/sub");
       Link("sub/two.txt", dir + "/two.txt");
     },
     "real/two.txt",
     [](const std::string& dir) {
       WriteFile(dir + "/other/two.txt", kStranger);
       // Here two.txt itself isn't touched: it still says sub/two.txt, and just the directory on
       // the way changes. A check of the last link alone wouldn't notice.
       std::filesystem::remove(dir + "/sub");
       std::filesystem::create_directory_symlink("other", dir + "/sub");
     },
     "other/two.txt"},
#ifndef _WIN32
    // Opened as a plain file would be, a pipe waits for a writer for ever.
    {"MovedAndAPipeInItsPlace", AsItIs, "two.txt",
     [](const std::string& dir) {
       std::filesystem::rename(dir + "/two.txt", dir + "/two.old");
       mkfifo((dir + "/two.txt").c_str(), 0600);
     },
     "", false},
#endif
};

// Covers the time between reading a script and saving to it, in which its name may come to lead to
// a different file.
class Swapped : public Generate, public testing::WithParamInterface<SwapCase> {};

TEST_P(Swapped, TheLinesGoToTheFileReadOrNowhere) {
  const SwapCase& c = GetParam();
  WriteFile(dir / "one.txt", Script({"next = " + dir / "two.txt"}));
  std::string second = Script({"generate"});
  if (c.links && !CanLink(dir.path())) GTEST_SKIP() << "no symbolic links here";
  // `place` runs before the script is written, because it makes the directories and links that
  // `c.read` may go through.
  c.place(dir.path());
  WriteFile(dir / c.read, second);
  // The lambda refers to `c` and `dir` of this test, which outlive the build that calls it.
  std::FILE* answer = AnswerAfter([&] { c.swap(dir.path()); }, "y\n");
  QueuePicks(kPicks);

  ASSERT_EQ(BuildAnswering(answer), kPicksNotSaved) << console;
  EXPECT_NE(console.find("Error : Can't append the new values to \"" + dir / "two.txt" +
                         "\": " + kReplaced + "; nothing was appended\n"),
            std::string::npos)
      << console;
  // The file read, wherever it is now, and the file the name leads to are as they were.
  std::string read = FileExists(dir / "two.old") ? dir / "two.old" : dir / c.read;
  EXPECT_EQ(ReadFile(read), second);
  if (*c.stranger) {
    EXPECT_EQ(ReadFile(dir / c.stranger), kStranger);
  } else {
    // The pipe is checked by its type alone, since opening it to read would wait for a writer.
    EXPECT_EQ(std::filesystem::status(dir / "two.txt").type(), std::filesystem::file_type::fifo);
  }
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  EXPECT_NE(console.find("the positions picked for \"" + dir / "two.txt" + "\" were not saved"),
            std::string::npos);
  EXPECT_TRUE(FileExists(dir / "out.86s"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, Swapped, testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

// A script that is a link when it is read gets the lines at the file the
// link leads to, and stays a link.
struct LinkedCase {
  const char* name;
  void (*place)(const std::string& dir);
  const char* file;  // where the text lies
};
void PrintTo(const LinkedCase& c, std::ostream* os) { *os << c.name; }

// The counterpart of `Swapped`: the link was there before the script was read and doesn't change,
// so saving is allowed.
class LinkedScript : public Generate, public testing::WithParamInterface<LinkedCase> {};

TEST_P(LinkedScript, GetsTheLinesAtTheFileItLeadsTo) {
  const LinkedCase& c = GetParam();
  if (!CanLink(dir.path())) GTEST_SKIP() << "no symbolic links here";
  std::filesystem::create_directory(dir / "sub");
  c.place(dir.path());
  std::string text = Script({"generate"});
  WriteFile(dir / c.file, text);
  WriteFile(dir / "one.txt", Script({"next = " + dir / "two.txt"}));
  QueuePicks(kPicks);

  ASSERT_EQ(Build("y\n"), 0) << console;
  EXPECT_EQ(ReadFile(dir / c.file), text + Appended(kPicks, "\n"));
  // Putting a new file at the link's own name would give the right text too, but would turn the
  // link into a plain file; this check tells the two apart.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "two.txt"));
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedScript,
                         testing::Values(LinkedCase{"Relative",
                                                    [](const std::string& dir) {
                                                      Link("sub/real.txt", dir + "/two.txt");
                                                    },
                                                    "sub/real.txt"},
                                         LinkedCase{"Absolute",
                                                    [](const std::string& dir) {
                                                      Link(dir + "/sub/real.txt", dir + "/two.txt");
                                                    },
                                                    "sub/real.txt"},
                                         LinkedCase{"ToALink",
                                                    [](const std::string& dir) {
                                                      // The inner link is resolved from its own directory,
                                                      // so "real.txt" means sub/real.txt. Taken from the
                                                      // directory of two.txt, it would lead nowhere.
                                                      Link("real.txt", dir + "/sub/link.txt");
                                                      Link("sub/link.txt", dir + "/two.txt");
                                                    },
                                                    "sub/real.txt"},
                                         LinkedCase{"ThroughALinkedDirectory",
                                                    [](const std::string& dir) {
                                                      std::filesystem::create_directory_symlink(
                                                          "sub", dir + "/linked");
                                                      Link("linked/real.txt", dir + "/two.txt");
                                                    },
                                                    "sub/real.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines are saved by putting a new file in the script's place. With a second hard link that
// would leave the other name on the old text, so the save is refused.
TEST_F(Generate, AScriptWithTwoNamesIsLeftWhole) {
  std::string text = Script({"generate"});
  WriteFile(dir / "one.txt", text);
  std::error_code error;
  std::filesystem::create_hard_link(dir / "one.txt", dir / "same.txt", error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  QueuePicks(kPicks);

  ASSERT_EQ(Build("y\n"), kPicksNotSaved) << console;
  EXPECT_NE(console.find("Error : Can't append the new values to \"" + dir / "one.txt" +
                         "\": It has 2 names (hard links), which a new file in its place would "
                         "part; nothing was appended\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(ReadFile(dir / "one.txt"), text);
  // The text alone would look right even if the two names had been parted; this checks that they
  // still lead to the same file.
  EXPECT_TRUE(std::filesystem::equivalent(dir / "one.txt", dir / "same.txt"));
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(Generate, ACopyAKilledAppendLeftIsRemoved) {
  std::string text = Script({"generate"});
  WriteFile(dir / "one.txt", text);
  // Stands for what a killed build leaves. It has the very name that the next append uses, so an
  // append that insisted on making a new file there would fail.
  WriteFile(dir / ScriptCopyName("one.txt"), "the start of a copy");
  QueuePicks(kPicks);

  ASSERT_EQ(Build("y\n"), 0) << console;
  EXPECT_EQ(ReadFile(dir / "one.txt"), text + Appended(kPicks, "\n"));
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
}

TEST(ScriptCopyName, IsHiddenBesideTheScriptAndFitsInADirectory) {
  EXPECT_STREQ(ScriptCopyName("level1.txt"), ".level1.txt.piblev-new");
  // 255 bytes is the usual limit for a file name, so the dot and the suffix fit only if the name
  // is shortened.
  const std::string longest(255, 'a');
  std::string copy = ScriptCopyName(longest.c_str());
  EXPECT_LE(copy.size(), 255u);
  EXPECT_EQ(copy[0], '.');
  // The two names differ just in their last letter, 255 times a against 254 times a and a b.
  // Simply cutting off the end would give both the same copy name, and two scripts in one
  // directory could then disturb each other.
  EXPECT_NE(copy, ScriptCopyName((longest.substr(1) + "b").c_str()));
}

#ifndef _WIN32
// The script's mode, owner and group stay as they were.
struct KeptCase {
  const char* name;
  mode_t mode;
  bool anotherOwner;  // user 1234, group 5678 (needs root)
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

// A new file would normally get the builder's own user, group and default mode, so the script's
// have to be carried over to it.
class Kept : public Generate, public testing::WithParamInterface<KeptCase> {};

TEST_P(Kept, AreTheScriptsModeOwnerAndGroup) {
  const KeptCase& c = GetParam();
  if (c.anotherOwner && geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
  std::string text = Script({"generate"});
  std::string script = dir / "one.txt";
  WriteFile(script, text);
  uid_t owner = c.anotherOwner ? 1234 : geteuid();
  gid_t group = c.anotherOwner ? 5678 : getegid();
  // The owner is set before the mode because chown may clear the set-group-ID bit, which one of
  // the cases relies on.
  ASSERT_EQ(chown(script.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(script.c_str(), c.mode), 0);
  QueuePicks(kPicks);

  ASSERT_EQ(Build("y\n"), 0) << console;
  EXPECT_EQ(ReadFile(script), text + Appended(kPicks, "\n"));
  struct stat info {};
  ASSERT_EQ(stat(script.c_str(), &info), 0);
  // The mask 07777 takes in the set-ID and sticky bits as well, so a lost set-group-ID bit shows,
  // not just changed permissions.
  EXPECT_EQ(info.st_mode & 07777, c.mode);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(console.find(": warning:"), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Kept,
                         testing::Values(KeptCase{"Plain", 0644, false},
                                         KeptCase{"Private", 0600, false},
                                         KeptCase{"ReadOnlyForRootToo", 0444, false},
                                         KeptCase{"AnotherUsersSharedScript", 0664, true},
                                         KeptCase{"SetGroupId", 02755, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A build by a user who is not root, where permissions apply.
struct UnprivilegedCase {
  const char* name;
  mode_t script;     // the mode of root's script
  mode_t directory;  // and of its directory
  bool saved;
  std::string said;  // on the console
};
void PrintTo(const UnprivilegedCase& c, std::ostream* os) { *os << c.name; }

class Unprivileged : public Generate, public testing::WithParamInterface<UnprivilegedCase> {};

TEST_P(Unprivileged, SavesOnlyWhereItMayAndSaysWhatItCouldNotKeep) {
  const UnprivilegedCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to build as another user";
  std::string text = Script({"generate"});
  std::string script = dir / "one.txt";
  WriteFile(script, text);
  ASSERT_EQ(chmod(script.c_str(), c.script), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), c.directory), 0);
  ScratchDir packs;  // the pack goes where the builder may write it
  ASSERT_EQ(chmod(packs.path().c_str(), 0777), 0);
  // Otherwise a directory without write permission would stop the pack too, and the status would
  // no longer tell about the append alone.
  output = packs / "out.86s";
  QueuePicks(kPicks);

  // The child fills its own copy of `console`, which the parent can't see, so the text travels
  // through a pipe.
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    LimitTestChild(-1, true);
    int status = Build("y\n");
    // The build's status becomes the child's exit status. `_exit` skips destructors and exit
    // handlers, so the child can't remove the scratch directories that the parent still needs.
    if (write(said[1], console.data(), console.size()) < 0) _exit(126);
    _exit(status);
  }
  // As long as the parent holds the writing end open, its read loop would never see the end of the
  // text.
  close(said[1]);
  console.clear();
  char bytes[4096];
  // Read to the end before waitpid: a child whose text filled the pipe would wait for a reader
  // while the parent waited for the child.
  for (ssize_t got; (got = read(said[0], bytes, sizeof bytes)) > 0;)
    console.append(bytes, static_cast<std::size_t>(got));
  close(said[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kCannotDropPrivileges) GTEST_SKIP() << "can't build as nobody";

  EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : kPicksNotSaved) << console;
  EXPECT_EQ(ReadFile(script), c.saved ? text + Appended(kPicks, "\n") : text);
  EXPECT_NE(console.find(c.said), std::string::npos) << console;
  struct stat info {};
  ASSERT_EQ(stat(script.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, c.script);
  // An unprivileged user can't give a file away, so after a save the new file belongs to the
  // builder, here user 65534; a refused save leaves root's file in place.
  EXPECT_EQ(info.st_uid, c.saved ? 65534u : 0u);
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Unprivileged,
    testing::Values(
        UnprivilegedCase{"AnotherUsersWritableScript", 0666, 0777, true,
                         ": warning: the positions were saved, but the script is now yours: its "
                         "owner and group could not be kept\n"},
        UnprivilegedCase{"AReadOnlyScript", 0644, 0777, false,
                         "\": Permission denied; nothing was appended\n"},
        UnprivilegedCase{"ADirectoryItMayNotWrite", 0666, 0755, false,
                         "\": The file may be written, but its directory can't: the lines are "
                         "saved as a new file there; nothing was appended\n"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

#ifdef __linux__
// A build killed or ended by a signal at any moment of the append leaves the
// script whole: as it was, or with all the lines. The signal comes at each
// system call after the answer in turn, so every moment is tried.
struct SignalCase {
  const char* name;
  int signal;
  long room;  // bytes a file may grow past the script (-1: no limit)
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// The limit of a case applies inside the child, so the parent can go on writing and comparing
// files freely.
class Signalled : public Generate, public testing::WithParamInterface<SignalCase> {
 protected:
  // Runs the build in a child traced call by call; `signal` reaches it at the
  // entry of the `stop`th system call after the answer was read. False, with
  // the build's exit status in `status`, when the build ended before that.
  bool BuildStoppedAt(int stop, int* status) {
    const SignalCase& c = GetParam();
    pid_t child = fork();
    if (child == 0) {
      if (c.room >= 0) {
        rlim_t limit = static_cast<rlim_t>(ReadFile(dir / "one.txt").size() + c.room);
        // Both soft and hard limit are set, as the child has no need to raise them again.
        rlimit fileSize{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(126);
      }
      // The child asks to be traced and then stops itself, which gives the parent time to set its
      // options before the build starts.
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      raise(SIGSTOP);
      // The only call of getppid in the build: it marks the answer.
      _exit(BuildAnswering(AnswerAfter([] { getppid(); }, "y\n")));
    }
    int state = 0;
    waitpid(child, &state, 0);
    // TRACESYSGOOD marks a stop at a system call with 0x80, so it can't be mixed up with a real
    // SIGTRAP. EXITKILL ends the child if the test process dies.
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool answered = false, sent = false;
    int calls = 0, deliver = 0;
    for (;;) {
      // Lets the child run to its next stop and hands over the signal held back at the last one.
      // The initial SIGSTOP is dropped, since `deliver` starts at 0.
      ptrace(PTRACE_SYSCALL, child, nullptr, deliver);
      deliver = 0;
      if (waitpid(child, &state, 0) != child || !WIFSTOPPED(state)) break;
      if (WSTOPSIG(state) != (SIGTRAP | 0x80)) {
        deliver = WSTOPSIG(state);  // a signal, passed on
        continue;
      }
      __ptrace_syscall_info call{};
      // A system call stops the child on entry and again on return; just entries are counted.
      if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) <= 0 ||
          call.op != PTRACE_SYSCALL_INFO_ENTRY)
        continue;
      // The marking getppid isn't counted itself. With `stop` = 3 the two entries after it pass
      // and the third gets the signal. `sent` keeps a second signal from following.
      if (!answered)
        answered = call.entry.nr == SYS_getppid;
      else if (!sent && ++calls == stop)
        sent = kill(child, c.signal) == 0;
    }
    *status = WIFEXITED(state) ? WEXITSTATUS(state) : 128 + WTERMSIG(state);
    return sent;
  }
};

TEST_P(Signalled, LeavesTheScriptOldOrNewAndAtMostItsCopy) {
  const SignalCase& c = GetParam();
  std::string old = Script({"generate"});
  for (int i = 0; i < 400; ++i) old += "; a long level script, line after line of comment\n";
  std::string script = dir / "one.txt";
  WriteFile(script, old);
  const std::string appended = old + Appended(kPicks, "\n");
  ScratchDir packs;  // what the output leaves is not this test's
  output = packs / "out.86s";
  // Queued once for all the runs: each build takes the clicks from its own forked copy of the
  // queue, and the parent's stays full.
  QueuePicks(kPicks);
  // Only a kill, which can't be caught, may leave the copy, which the next
  // append removes.
  std::vector<std::string> mayStay{};
  if (c.signal == SIGKILL) mayStay.push_back(dir / ScriptCopyName("one.txt"));

  int stop = 1, status = 0;
  // One build for each moment, a system call later each time, until a build ends before its turn
  // comes. The bound stops the test should that never happen.
  for (; stop < 10000 && BuildStoppedAt(stop, &status); ++stop) {
    std::string now = ReadFile(script);
    ASSERT_TRUE(now == old || now == appended)
        << "stopped at call " << stop << ", the script is " << now.size()
        << " bytes: " << now.substr(old.size() < now.size() ? old.size() : 0);
    std::vector<std::string> hidden = HiddenFiles(dir.path());
    // A copy left by a kill isn't removed here, so the following build starts with it lying there
    // and has to cope.
    ASSERT_TRUE(hidden.empty() || hidden == mayStay) << "stopped at call " << stop;
    // A signal after the replacement leaves the new text; the next build must start from the old
    // one, or the block would be appended twice.
    if (now == appended) WriteFile(script, old);
  }
  // If the marking call were not seen, no signal would be sent and the loop would end at once with
  // its checks unused.
  ASSERT_GT(stop, 10) << "the build never got to the append";
  // This is the last run, which no signal reached: it saves, or on the full disk reports that it
  // couldn't, and clears away any copy left by the run before.
  EXPECT_EQ(status, c.room < 0 ? 0 : kPicksNotSaved);
  EXPECT_EQ(ReadFile(script), c.room < 0 ? appended : old);
  EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Appends, Signalled,
                         testing::Values(SignalCase{"Killed", SIGKILL, -1},
                                         SignalCase{"KilledOnAFullDisk", SIGKILL, 100},
                                         SignalCase{"Terminated", SIGTERM, -1},
                                         SignalCase{"TerminatedOnAFullDisk", SIGTERM, 100},
                                         SignalCase{"Interrupted", SIGINT, -1}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// The waiting "y" must not be taken for consent: a window closed during the picks ends the build
// before the question.
TEST_F(Generate, ClosingTheWindowLeavesOutputAndScriptAlone) {
  std::string first = Script({"generate"});
  WriteFile(dir / "one.txt", first);
  WriteFile(dir / "out.86s", "old");
  scripted::Click(10, 10);
  scripted::EndWindow(kWindowClosed);
  EXPECT_EQ(Build("y\n"), 1);
  EXPECT_EQ(ReadFile(dir / "out.86s"), "old");
  EXPECT_EQ(ReadFile(dir / "one.txt"), first);
  EXPECT_EQ(console.find(kQuestion), std::string::npos);
  // The five are the three bitmaps, the script and the old pack.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5)
      << "a temporary file is left";
}

// Such a build has to work without a display, so not even a title may be set, and no answer is
// needed.
TEST_F(Generate, ABuildWithoutGenerateNeverShowsTheWindow) {
  WriteFile(dir / "one.txt", Script({}));
  ASSERT_EQ(Build(""), 0) << console;
  EXPECT_TRUE(scripted::Titles().empty());
  EXPECT_EQ(console.find(kQuestion), std::string::npos);
}

}  // namespace
