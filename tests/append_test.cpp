// Whole in-process builds with `generate`: the picks, the question and the
// lines appended to the script of the level picked.
#include "script/append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/piblev.h"
#include "display_double.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "report/console.h"
#include "test_support.h"
#include "window.h"

namespace {

struct Pos {
  int x, y;
};

using Picks = std::array<Pos, 7>;
const Picks kPicks{{{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};

const char kQuestion[] = "Would you like to save theses the new values in the script file? [Y/N]";
const char kReminder[] =
    "\n\rMake sure to remove the 'Generate' command and duplicates if present\n\r";

// The block the appender writes for these picks, the flames all pointing up.
std::string Appended(const Picks& p, const std::string& eol) {
  auto line = [&](const char* keyword, int value) {
    return std::string(keyword) + " = " + std::to_string(value) + eol;
  };
  return eol + "; The following commands have been added by the Pibbler Level creator" + eol +
         line("startx1", (p[0].x + 8) & 255) + line("starty1", p[0].y & 127) +
         line("endx1", (p[1].x + 4) & 255) + line("endy1", (p[1].y + 8) & 127) +
         line("startx2", (p[2].x + 8) & 255) + line("starty2", p[2].y & 127) +
         line("endx2", (p[3].x + 4) & 255) + line("endy2", (p[3].y + 8) & 127) +
         line("flamex1", p[4].x) + line("flamey1", p[4].y & 127) + line("flamex2", p[5].x) +
         line("flamey2", p[5].y & 127) + line("flamex3", p[6].x) + line("flamey3", p[6].y & 127);
}

void QueuePicks(const Picks& p) {
  for (const Pos& at : p) scripted::Click(at.x, at.y);
}

class Generate : public testing::Test {
 protected:
  void SetUp() override {
    scripted::Reset();
    WriteFile(dir / "look.bmp",
              MakeBmp(256, 52, [](int x, int y) { return (x / 8 + y / 4) % 16; }));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int x, int) { return x < 128 ? 0 : 15; }));
    WriteFile(dir / "anim.bmp", MakeBmp(72, 8, [](int x, int y) { return (x + y) % 16; }));
  }

  // A script over the fixture's bitmaps; `lines` follow, each ended by `eol`.
  std::string Script(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text = "lookbmp = " + dir / "look.bmp" + eol + "hardbmp = " + dir / "hard.bmp" +
                       eol + "animbmp = " + dir / "anim.bmp" + eol;
    for (const std::string& l : lines) text += l + eol;
    return text;
  }

  int Build(const std::string& answers) {
    std::FILE* input = OpenText(answers);
    AnswerInput = input;
    std::string first = dir / "one.txt", out = dir / "out.86s";
    std::string program = "piblev";
    char* argv[] = {program.data(), first.data(), out.data(), nullptr};
    int status;
    {
      ConsoleCapture capture;
      status = RunBuilder(3, argv);
      console = capture.text();
    }
    AnswerInput = nullptr;
    std::fclose(input);
    return status;
  }

  ScratchDir dir;
  std::string console;
};

struct AnswerCase {
  const char* name;
  std::string eol;      // the first script's line ending
  bool finalLineBreak;  // whether its last line has one
  std::string answer;
  bool appends;
  Picks picks = kPicks;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class Answers : public Generate, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, AppendToTheLevelsOwnScriptOnYesOnly) {
  const AnswerCase& c = GetParam();
  std::string first = Script({"name = PACK", "next = " + dir / "two.txt"});
  std::string second = Script({"generate", "startx1 = 99", "start1direction = left"}, c.eol);
  if (!c.finalLineBreak) second.resize(second.size() - c.eol.size());
  WriteFile(dir / "one.txt", first);
  WriteFile(dir / "two.txt", second);
  QueuePicks(c.picks);

  ASSERT_EQ(Build(c.answer), 0) << console;
  EXPECT_EQ(ReadFile(dir / "two.txt"), c.appends ? second + Appended(c.picks, c.eol) : second);
  EXPECT_EQ(ReadFile(dir / "one.txt"), first);
  EXPECT_TRUE(FileExists(dir / "out.86s"));
  EXPECT_NE(console.find(kQuestion), std::string::npos);
  EXPECT_EQ(console.find(kReminder) != std::string::npos, c.appends);
  // The level is built with the picks whatever the answer, and its first
  // door still starts to the left.
  EXPECT_EQ(BufI[kParams + kStartX1], (c.picks[0].x + 8) & 255);
  EXPECT_EQ(BufI[kParams + kStartY1], (c.picks[0].y & 127) | 128);
  EXPECT_EQ(scripted::Modes(), (std::vector<unsigned char>{3, 0x13, 3, 0x13, 3}));
  ASSERT_EQ(scripted::Titles().size(), 1u);
  EXPECT_NE(scripted::Titles()[0].find("two.txt"), std::string::npos);
}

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
const char* const kScripts[3] = {"one.txt", "two.txt", "three.txt"};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct ChainCase {
  const char* name;
  std::array<bool, 3> generate;  // which levels hold `generate`
  std::string answers;
  std::array<bool, 3> saved;  // which scripts get their level's lines
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ThreeScripts : public Generate {
 protected:
  // Writes the chain; returns the scripts' texts.
  std::array<std::string, 3> WriteChain(const std::array<bool, 3>& generate) {
    std::array<std::string, 3> texts;
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> lines;
      if (generate[i]) lines.push_back("generate");
      if (i < 2) lines.push_back("next = " + dir / kScripts[i + 1]);
      texts[i] = Script(lines);
      WriteFile(dir / kScripts[i], texts[i]);
    }
    return texts;
  }
};

class Chain : public ThreeScripts, public testing::WithParamInterface<ChainCase> {};

TEST_P(Chain, EachAnswerIsALineAndEachLevelsLinesGoToItsOwnScript) {
  const ChainCase& c = GetParam();
  std::array<std::string, 3> before = WriteChain(c.generate);
  int asked = 0, saved = 0;
  for (int i = 0; i < 3; ++i)
    if (c.generate[i]) {
      QueuePicks(kLevelPicks[i]);
      ++asked;
      saved += c.saved[i];
    }

  ASSERT_EQ(Build(c.answers), 0) << console;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(dir / kScripts[i]),
              c.saved[i] ? before[i] + Appended(kLevelPicks[i], "\n") : before[i])
        << kScripts[i];
  EXPECT_EQ(Count(console, kQuestion), static_cast<std::size_t>(asked));
  EXPECT_EQ(Count(console, kReminder), static_cast<std::size_t>(saved));
  EXPECT_EQ(scripted::PollsLeft(), 1);
}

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

struct StopCase {
  const char* name;
  std::string answers;  // for the first two levels
  std::string kept;     // what the message says was written
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAfterSaving : public ThreeScripts, public testing::WithParamInterface<StopCase> {};

TEST_P(StopAfterSaving, TheMessageSaysWhichPicksWereKept) {
  const StopCase& c = GetParam();
  std::array<std::string, 3> before = WriteChain({true, true, true});
  WriteFile(dir / "out.86s", "old");
  QueuePicks(kLevelPicks[0]);
  QueuePicks(kLevelPicks[1]);
  scripted::Click(10, 10);
  scripted::EndWindow(kWindowClosed);

  EXPECT_EQ(Build(c.answers), 1);
  std::string kept = c.kept;
  for (int i = 0; i < 2; ++i)
    for (auto at = kept.find(kScripts[i]); at != std::string::npos;
         at = kept.find(kScripts[i], at + dir.path().size() + 2))
      kept.replace(at, std::strlen(kScripts[i]), dir / kScripts[i]);
  EXPECT_NE(console.find("Error : The window was closed before the positions of \"" +
                         dir / "three.txt" + "\" were placed; " + kept + "\n"),
            std::string::npos)
      << console;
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

TEST_F(Generate, TheKeptScriptsAreListedAfterThree) {
  In = nullptr;
  std::FILE* input = OpenText("y\ny\ny\ny\ny\n");
  AnswerInput = input;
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
    std::filesystem::rename(dir / "two.txt", dir / "two.old");
    std::filesystem::create_directory(dir / "two.txt");
  });
  QueuePicks(kPicks);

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
class FullDisk : public Generate, public testing::WithParamInterface<int> {};

TEST_P(FullDisk, AppendsNothingAndTheStatusTells) {
  // A long script, so that the file size limit lies above the pack's size and
  // the console's; the block then finds room for `room` bytes only.
  std::string script = Script({"generate"});
  for (int i = 0; i < 400; ++i) script += "; a long level script, line after line of comment\n";
  WriteFile(dir / "one.txt", script);
  QueuePicks(kPicks);
  ASSERT_EQ(Build("n\n"), 0) << console;
  std::string pack = ReadFile(dir / "out.86s");
  ASSERT_LT(pack.size() + 1000, script.size());

  QueuePicks(kPicks);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = script.size() + static_cast<unsigned>(GetParam());
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int status = Build("y\n");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(status, kPicksNotSaved) << console;
  EXPECT_EQ(ReadFile(dir / "one.txt"), script);
  EXPECT_NE(console.find("Error : Can't append the new values to \"" + dir / "one.txt" +
                         "\": File too large; nothing was appended\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(ReadFile(dir / "out.86s"), pack) << "the pack is written all the same";
}

INSTANTIATE_TEST_SUITE_P(Room, FullDisk, testing::Values(0, 100),
                         [](const auto& info) { return "Room" + std::to_string(info.param); });
#endif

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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5)
      << "a temporary file is left";
}

TEST_F(Generate, ABuildWithoutGenerateNeverShowsTheWindow) {
  WriteFile(dir / "one.txt", Script({}));
  ASSERT_EQ(Build(""), 0) << console;
  EXPECT_TRUE(scripted::Titles().empty());
  EXPECT_EQ(console.find(kQuestion), std::string::npos);
}

}  // namespace
