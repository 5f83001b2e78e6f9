// Preview from scripts: a chain of scripts shows as the pack piblev builds from it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "pibpack_support.h"
#include "render.h"

namespace {

// The pictures `render` wrote into `dir`, by name.
std::vector<std::string> Pictures(const std::string& dir) { return ListDirectory(dir); }

// Renders the example chain twice, from the pack piblev builds and straight from level1.txt, and
// compares the pictures. The script run works in the examples directory because its name is
// relative, while both output directories are absolute paths in the scratch directory.
TEST(PreviewFromScripts, ExampleSheetsFromTheScriptsAreTheSheetsOfTheirPack) {
  ScratchDir dir;
  const std::string examples = SourcePath("examples");
  const std::string pack = dir / "examples.86s";
  ProgramRun build = RunProgram(PIBLEV_BINARY, {"level1.txt", pack}, examples);
  ASSERT_EQ(build.status, 0) << build.err;
  ProgramRun fromPack = RunPibpack({"render", pack, "-o", dir / "pack"}, dir.path());
  ASSERT_EQ(fromPack.status, 0) << fromPack.err;
  ProgramRun fromScript = RunPibpack({"render", "level1.txt", "-o", dir / "script"}, examples);
  ASSERT_EQ(fromScript.status, 0) << fromScript.err;
  // A sound chain leaves standard error empty, so a stray warning or progress line fails here.
  EXPECT_EQ(fromScript.err, "");

  std::vector<std::string> names = Pictures(dir / "pack");
  // Both lists must agree before the loop, which opens each of the pack's names in both
  // directories.
  ASSERT_EQ(names, Pictures(dir / "script"));
  // Four pictures for each of the three levels and the overview.
  ASSERT_EQ(names.size(), 13u);
  for (const std::string& name : names) {
    Picture a, b;
    std::string error;
    ASSERT_TRUE(ReadPng(dir / ("pack/" + name), &a, &error)) << error;
    ASSERT_TRUE(ReadPng(dir / ("script/" + name), &b, &error)) << error;
    ASSERT_EQ(a.width, b.width) << name;
    ASSERT_EQ(a.height, b.height) << name;
    // Counting the differing pixels gives one failure per picture instead of one per pixel. The
    // sizes are asserted equal first, so b is never read outside its bounds.
    int differ = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) differ += !(a.at(x, y) == b.at(x, y));
    EXPECT_EQ(differ, 0) << name;
  }
}

// The parts of show --json that come from the levels, without where they came from.
nlohmann::json Levels(const std::string& json) {
  nlohmann::json document = nlohmann::json::parse(json);
  // Erasing a key that a level lacks does nothing, so the same code serves the JSON of a pack and
  // of a script.
  for (auto& level : document["levels"]) level.erase("script");
  return document["levels"];
}

// -C DIR works in DIR, before the command or after it: the chain's names are
// found from there, and so are the source and the output directory.
TEST(PreviewFromScripts, WorksInTheDirectoryGiven) {
  ScratchDir dir;
  // This run from inside the directory is the reference: with -C, status, output and messages must
  // be the same.
  ProgramRun there = RunPibpack({"check", "level1.txt"}, SourcePath("examples"));
  ASSERT_EQ(there.status, 0) << there.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-C", SourcePath("examples"), "check", "level1.txt"},
        std::vector<std::string>{"check", "level1.txt", "-C", SourcePath("examples")}}) {
    // Starts in the scratch directory, which holds no level1.txt at this point, so only -C can
    // lead to the script.
    ProgramRun run = RunPibpack(args, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, there.out);
    EXPECT_EQ(run.err, there.err);
  }
  std::filesystem::create_directories(dir / "levels");
  WriteFixtureBitmaps(dir / "levels");
  WriteFile(dir / "levels/a.txt", kFixturePictures);
  ProgramRun render = RunPibpack({"-C", "levels", "render", "a.txt", "-o", "out"}, dir.path());
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(FileExists(dir / "levels/out/level01-sheet.png"));
  // The directory the run started in gained nothing: "out" was made under levels, not beside it.
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"levels"});
}

TEST(PreviewFromScripts, ShowGivesTheLevelsOfThePackAndNamesTheirScripts) {
  ScratchDir dir;
  std::string pack = BuildPack(
      dir, {{"a.txt", std::string(kFixturePictures) + "name = TWO\nnext = b.txt\nclimber = 3\n"},
            {"b.txt",
             std::string(kFixturePictures) + "description = Second\nendx1 = 90\nendy1 = 40\n"}});
  ASSERT_FALSE(pack.empty());
  ProgramRun fromPack = RunPibpack({"show", "--json", pack}, dir.path());
  // The source directory under the scratch directory holds the scripts the pack was built from, so
  // both runs describe the same two levels.
  ProgramRun fromScript = RunPibpack({"show", "--json", "a.txt"}, dir / "source");
  ASSERT_EQ(fromPack.status, 0) << fromPack.err;
  ASSERT_EQ(fromScript.status, 0) << fromScript.err;
  EXPECT_EQ(Levels(fromScript.out), Levels(fromPack.out));
  nlohmann::json document = nlohmann::json::parse(fromScript.out);
  EXPECT_EQ(document["name"], "TWO");
  EXPECT_EQ(document["levels"][0]["script"], "a.txt");
  EXPECT_EQ(document["levels"][1]["script"], "b.txt");

  ProgramRun info = RunPibpack({"info", "a.txt"}, dir / "source");
  ASSERT_EQ(info.status, 0) << info.err;
  std::string packed = ReadFile(pack);
  // The size given for a script must be that of the file piblev really wrote, not an estimate.
  EXPECT_NE(info.out.find("(a level script; the file piblev makes of its chain: " +
                          std::to_string(packed.size()) + " bytes)"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("level  2:    b.txt, stream at "), std::string::npos) << info.out;
}

TEST(PreviewFromScripts, AScriptWithGenerateKeepsItsOwnPositionsAndOpensNoWindow) {
  ScratchDir dir;
  std::string pack =
      BuildPack(dir, {{"a.txt", std::string(kFixturePictures) + "startx1 = 40\nstarty1 = 10\n"}});
  ASSERT_FALSE(pack.empty());
  // Apart from the "generate" line this is the text of a.txt, so equal levels mean that the start
  // position 40, 10 was kept. It is written after BuildPack, whose source directory it shares.
  WriteFile(dir / "source/pick.txt",
            std::string("generate\n") + kFixturePictures + "startx1 = 40\nstarty1 = 10\n");
  ProgramRun fromPack = RunPibpack({"show", "--json", pack}, dir.path());
  ProgramRun fromScript = RunPibpack({"show", "--json", "pick.txt"}, dir / "source");
  ASSERT_EQ(fromScript.status, 0) << fromScript.err;
  EXPECT_EQ(Levels(fromScript.out), Levels(fromPack.out));
}

// A script that comes through a pipe reads as one from a file.
TEST(PreviewFromScripts, TheFirstScriptMayComeThroughAPipe) {
  ScratchDir dir;
  std::string pack = BuildPack(dir, {{"a.txt", std::string(kFixturePictures) + "miner = 4\n"}});
  ASSERT_FALSE(pack.empty());
  ProgramOptions piped;
  piped.inputPipe = true;
  piped.input = ReadFile(dir / "source/a.txt");
  // Runs in the source directory because the script's picture names are relative and /dev/stdin is
  // no place to look for them.
  ProgramRun fromPipe = RunPibpack({"show", "--json", "/dev/stdin"}, dir / "source", piped);
  ProgramRun fromPack = RunPibpack({"show", "--json", pack}, dir.path());
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(Levels(fromPipe.out), Levels(fromPack.out));
}

// One chain that can't be previewed. Each script is a file name and its text, and the run starts
// at a.txt, so every case needs one. An entry of lines may be only the start of a message, cut off
// where a scratch path would follow.
struct BrokenChain {
  const char* name;
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<std::string> lines;  ///< what standard error must hold
  friend void PrintTo(const BrokenChain& c, std::ostream* out) { *out << c.name; }
};

// A place is the value's: "next = " is 7 characters, "lookbmp = " 10.
const BrokenChain kBrokenChains[] = {
    {"missing next script",
     {{"a.txt", std::string(kFixturePictures) + "next = gone.txt\n"}},
     {"a.txt:4:8: error: can't open the next script \"gone.txt\" (looked for in "}},
    {"chain that comes back",
     {{"a.txt", std::string(kFixturePictures) + "next = b.txt\n"},
      {"b.txt", std::string(kFixturePictures) + "next = a.txt\n"}},
     {"b.txt:4:8: error: the script \"a.txt\" comes again in the chain, which would never "
      "end\n"}},
    {"missing picture",
     {{"a.txt", "lookbmp = nothere.bmp\nhardbmp = hard.bmp\nanimbmp = anim.bmp\n"}},
     {"pibpack: a.txt: Error : Can't open the source bitmap file nothere.bmp\n",
      "a.txt:1:11: error: can't open the lookbmp picture \"nothere.bmp\" (looked for in ",
      "pibpack: a.txt: piblev stops at this script (level 1)\n"}},
    {"stuck reader",
     {{"a.txt", std::string(kFixturePictures) + "look_bmp = x\n"}},
     {"pibpack: a.txt: Error parsing the script : We're stuck in a loop\n",
      "a.txt:4:5: error: the reader is stuck at \"_\"",
      "pibpack: a.txt: piblev stops at this script (level 1)\n"}},
};

class BrokenChainPreview : public testing::TestWithParam<BrokenChain> {};

TEST_P(BrokenChainPreview, SaysWhereAndWritesNothing) {
  const BrokenChain& c = GetParam();
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  for (const auto& [file, text] : c.scripts) WriteFile(dir / file, text);
  ProgramRun render = RunPibpack({"render", "a.txt", "-o", "out"}, dir.path());
  EXPECT_EQ(render.status, 1);
  EXPECT_EQ(render.out, "");
  for (const std::string& line : c.lines)
    EXPECT_NE(render.err.find(line), std::string::npos) << render.err;
  // Only the errors may reach the user; the progress text of the script reader must not come with
  // them.
  EXPECT_EQ(render.err.find("Scanning script"), std::string::npos) << render.err;
  EXPECT_FALSE(FileExists(dir / "out/level01-sheet.png"));
}

INSTANTIATE_TEST_SUITE_P(Chains, BrokenChainPreview, testing::ValuesIn(kBrokenChains), CaseName());

// Runs pibpack in `dir` with a terminal as its standard input; the status,
// or 128 + SIGALRM when it still waited after a minute.
int RunOnTerminal(const std::vector<std::string>& args, const std::string& dir) {
  int terminal = -1;
  // The child gets a new terminal as its standard input, output and error; the parent keeps the
  // other end in terminal.
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return -1;
  if (child == 0) {
    // A pending alarm survives execv, so it still ends a pibpack that waits for a key.
    alarm(60);
    // 126 and 127 tell a failed start from pibpack's own status. _exit leaves out the exit
    // handlers and buffered output copied from the test process.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // execv takes pointers to writable characters, so the arguments are copied; the copies must
    // outlive the call.
    std::vector<std::string> copies(args);
    std::string program = PIBPACK_BINARY;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  char text[256];
  // Reads the output away, since a child that fills the terminal's buffer would block. The loop
  // ends when read gives 0 or an error, as it does on Linux once the child's side is closed.
  while (read(terminal, text, sizeof text) > 0) {
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Closed only after the wait: closing this end earlier would hang up the child's terminal and
  // could kill it with SIGHUP.
  close(terminal);
  // An exit with 1 gives 1; an end by SIGALRM, signal 14 on Linux, gives 142.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// piblev waits for a key after a picture it can't open when its input is a
// terminal; a preview has nobody to press one.
TEST(PreviewFromScripts, AMissingPictureDoesNotWaitForAKeyOnATerminal) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  WriteFile(dir / "a.txt", "lookbmp = nothere.bmp\nhardbmp = hard.bmp\nanimbmp = anim.bmp\n");
  // 1 is the status of the reported error; a run still waiting for a key would give 128 + SIGALRM
  // instead.
  EXPECT_EQ(RunOnTerminal({"render", "a.txt", "-o", "out"}, dir.path()), 1);
}

TEST(PreviewFromScripts, ExtractAndVerifyReadOnlyPacks) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  WriteFile(dir / "a.txt", kFixturePictures);
  for (const char* command : {"extract", "verify"}) {
    std::vector<std::string> args = {command, "a.txt"};
    // Only extract is given an output directory; verify runs with the script alone.
    if (std::string(command) == "extract") args.insert(args.end(), {"-o", "out"});
    ProgramRun run = RunPibpack(args, dir.path());
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_NE(run.err.find("pibpack: a.txt: a level script, not a pack file"), std::string::npos)
        << run.err;
  }
}

}  // namespace
