// Packs read from pipes, named pipes and /dev/stdin as from plain files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "output/tifile.h"
#include "pibpack_support.h"

namespace {

// Runs pibpack's commands on input that is not a plain file and checks exit status, messages and
// written files. A two-level pack is built in a scratch directory and its bytes are fed to each
// command as /dev/stdin. The other tests take the two extremes: a named pipe that never gets a
// writer, and a pipe one byte too long.
std::string TwoLevelPack(const ScratchDir& dir) {
  return BuildPack(dir, {{"a.txt", std::string(kFixturePictures) + "next = b.txt\n"},
                         {"b.txt", std::string(kFixturePictures) + "climber = 4\n"}});
}

// Every command, each writing into a directory of its own.
const std::vector<std::vector<std::string>> kCommands = {{"info"},
                                                         {"show"},
                                                         {"show", "--json"},
                                                         {"verify"},
                                                         {"render", "-o", "pictures"},
                                                         {"extract", "-o", "scripts"}};

// The path goes in straight after the command's name, so {"render", "-o", "pictures"} becomes
// render /dev/stdin -o pictures. The command must hold at least its name; it is taken by value, so
// kCommands stays as it is.
std::vector<std::string> On(const std::string& path, std::vector<std::string> command) {
  command.insert(command.begin() + 1, path);
  return command;
}

TEST(Input, EveryCommandReadsThePackFromAPipe) {
  ScratchDir dir;
  std::string pack = TwoLevelPack(dir);
  ASSERT_FALSE(pack.empty());
  ProgramOptions piped;
  piped.inputPipe = true;
  piped.input = ReadFile(pack);
  for (const auto& command : kCommands) {
    ProgramRun fromPipe = RunPibpack(On("/dev/stdin", command), dir.path(), piped);
    EXPECT_EQ(fromPipe.status, 0) << command[0] << ": " << fromPipe.err;
    EXPECT_EQ(fromPipe.err.find("directory"), std::string::npos) << fromPipe.err;
  }
  ProgramRun verify = RunPibpack({"verify", "/dev/stdin"}, dir.path(), piped);
  EXPECT_NE(verify.out.find("sound, 2 levels"), std::string::npos) << verify.out;
  // The loop's extract and render runs left these in their relative directories; level02 shows
  // that the second level came through the pipe too.
  EXPECT_TRUE(FileExists(dir / "scripts/level02.txt"));
  EXPECT_TRUE(FileExists(dir / "pictures/level02-sheet.png"));
}

TEST(Input, ANamedPipeWithoutWriterReadsAsAnEmptyFile) {
  ScratchDir dir;
  // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo((dir / "fifo.86s").c_str(), 0600), 0);
  for (const auto& command : kCommands) {
    ProgramRun run = RunPibpack(On("fifo.86s", command), dir.path());
    EXPECT_EQ(run.status, 1) << command[0];
    EXPECT_NE(run.err.find("fifo.86s: not a TI-86 variable file"), std::string::npos)
        << command[0] << ": " << run.err;
  }
}

TEST(Input, APipeLongerThanAnyStringFileIsRefused) {
  ScratchDir dir;
  ProgramOptions piped;
  piped.inputPipe = true;
  // One byte over the limit that the message names, kFileOverhead + 65535.
  piped.input = std::string(kFileOverhead + 65536, 'x');
  ProgramRun run = RunPibpack({"info", "/dev/stdin"}, dir.path(), piped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("/dev/stdin: more than " + std::to_string(kFileOverhead + 65535) +
                         " bytes, too long for a TI-86 string file"),
            std::string::npos)
      << run.err;
}

}  // namespace
