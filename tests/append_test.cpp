// Whole in-process builds with `generate`: the picks, the question and the
// lines appended to the first script of the chain.
#include "append.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "display_double.h"
#include "driver.h"
#include "piblev.h"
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

TEST_P(Answers, AppendToTheFirstScriptOnYesOnly) {
  const AnswerCase& c = GetParam();
  std::string first = Script({"name = PACK", "next = " + dir / "two.txt"}, c.eol);
  if (!c.finalLineBreak) first.resize(first.size() - c.eol.size());
  std::string second = Script({"generate", "startx1 = 99", "start1direction = left"});
  WriteFile(dir / "one.txt", first);
  WriteFile(dir / "two.txt", second);
  QueuePicks(c.picks);

  ASSERT_EQ(Build(c.answer), 0) << console;
  EXPECT_EQ(ReadFile(dir / "one.txt"), c.appends ? first + Appended(c.picks, c.eol) : first);
  EXPECT_EQ(ReadFile(dir / "two.txt"), second);
  EXPECT_TRUE(FileExists(dir / "out.86s"));
  EXPECT_NE(console.find(kQuestion), std::string::npos);
  EXPECT_EQ(console.find(kReminder) != std::string::npos, c.appends);
  // The level is built with the picks whatever the answer.
  EXPECT_EQ(BufI[kParams + kStartX1], (c.picks[0].x + 8) & 255);
  EXPECT_EQ(BufI[kParams + kStartY1], c.picks[0].y);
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

TEST_F(Generate, ASecondGenerateLevelReadsTheLeftOverLineBreak) {
  const Picks second{{{20, 6}, {50, 32}, {100, 9}, {140, 22}, {170, 3}, {200, 12}, {240, 31}}};
  std::string first = Script({"generate", "next = " + dir / "two.txt"});
  WriteFile(dir / "one.txt", first);
  WriteFile(dir / "two.txt", Script({"generate"}));
  QueuePicks(kPicks);
  QueuePicks(second);

  ASSERT_EQ(Build("y\n"), 0) << console;
  EXPECT_EQ(ReadFile(dir / "one.txt"), first + Appended(kPicks, "\n"));
  std::string::size_type asked = console.find(kQuestion);
  ASSERT_NE(asked, std::string::npos);
  EXPECT_NE(console.find(kQuestion, asked + 1), std::string::npos);
  EXPECT_EQ(console.find(kReminder), console.rfind(kReminder));
  EXPECT_EQ(scripted::Titles().size(), 2u);
  EXPECT_EQ(BufI[kParams + kFlameX3], 240);  // the second level's own picks
}

TEST_F(Generate, AScriptThatCantBeAppendedToIsReportedAndTheBuildGoesOn) {
  WriteFile(dir / "one.txt", Script({"next = " + dir / "two.txt"}));
  WriteFile(dir / "two.txt", Script({"generate"}));
  // While the second level is being picked, the first script becomes a directory.
  scripted::Do([this] {
    std::filesystem::remove(dir / "one.txt");
    std::filesystem::create_directory(dir / "one.txt");
  });
  QueuePicks(kPicks);

  ASSERT_EQ(Build("y\n"), 0) << console;
  EXPECT_NE(console.find("Error : Can't append the new values to \"" + dir / "one.txt" +
                         "\": Is a directory\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Confirming the checksum...\r\n"), std::string::npos);
  EXPECT_TRUE(FileExists(dir / "out.86s"));
}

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
