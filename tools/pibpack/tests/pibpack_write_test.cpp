// extract and render write all their files or none, never through a link,
// and overwrite a different file only when told to.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "pibpack_support.h"
#include "picture.h"
#include "writefiles.h"

namespace {

// The scripts are chained by "next", so the pack holds two levels and the commands write files for
// both level01 and level02.
std::string TwoLevelPack(const ScratchDir& dir) {
  return BuildPack(dir, {{"a.txt", std::string(kFixturePictures) + "next = b.txt\n"},
                         {"b.txt", std::string(kFixturePictures) + "climber = 4\n"}});
}

// One row per command that fills an output directory, with file names relative to that directory.
// The order in "changed" matters: the tests compare the refusal lines as an ordered list, so the
// names must stand in the order in which the command reports them.
struct WritingCommand {
  const char* command;
  const char* changed[2];  ///< files that get other bytes
  const char* removed;     ///< a file taken away
  friend void PrintTo(const WritingCommand& c, std::ostream* out) { *out << c.command; }
};

const WritingCommand kWritingCommands[] = {
    {"extract", {"level01.txt", "level02-anim.bmp"}, "level01-hard.bmp"},
    {"render", {"level01-look.png", "level02-sheet.png"}, "level01-hard.png"},
};

// A final newline adds no empty element, and empty text gives an empty list, so a comparison with
// the result covers the whole output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// lstat looks at the link itself, where stat would follow it to its target. A path that does not
// exist gives false as well, so the callers also check that the file is there.
bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class Writing : public testing::TestWithParam<WritingCommand> {
 protected:
  // A failed assertion here keeps the test body from running without a pack. The output directory
  // is only named, not made: tests that need it beforehand create it, and otherwise the command
  // has to.
  void SetUp() override {
    pack_ = TwoLevelPack(dir_);
    ASSERT_FALSE(pack_.empty());
    out_ = dir_ / "out";
  }
  ProgramRun Run(bool force = false, const ProgramOptions& options = {}) {
    std::vector<std::string> args{GetParam().command, pack_, "-o", out_};
    if (force) args.push_back("--force");
    return RunPibpack(args, dir_.path(), options);
  }
  ScratchDir dir_;
  std::string pack_, out_;
};

TEST_P(Writing, OverwritesADifferentFileOnlyWhenForced) {
  const WritingCommand& c = GetParam();
  ASSERT_EQ(Run().status, 0);
  // These bytes from the first run are what the forced run must bring back.
  const std::string first = ReadFile(out_ + "/" + c.changed[0]);
  const std::string second = ReadFile(out_ + "/" + c.changed[1]);
  // The same bytes again are no reason to stop.
  ProgramRun again = Run();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("--force"), std::string::npos) << again.err;

  for (const char* file : c.changed) WriteFile(out_ + "/" + file, "edited by hand");
  // Nothing stands in the way of this file, so a command that refused file by file would write it
  // again. Its absence after the refused run shows that the refusal covers the whole set.
  std::filesystem::remove(out_ + "/" + c.removed);
  ProgramRun refused = Run();
  EXPECT_EQ(refused.status, 1);
  const std::string differs = ": exists and holds other bytes (--force overwrites it)";
  const std::vector<std::string> expected = {"pibpack: " + out_ + "/" + c.changed[0] + differs,
                                             "pibpack: " + out_ + "/" + c.changed[1] + differs};
  // Both files are told in one run, and nothing else is printed.
  EXPECT_EQ(Lines(refused.err), expected);
  // Nothing is written when anything stands in the way.
  EXPECT_TRUE(ReadFile(out_ + "/" + c.changed[0]) == "edited by hand");
  EXPECT_FALSE(FileExists(out_ + "/" + c.removed));

  ProgramRun forced = Run(true);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(ReadFile(out_ + "/" + c.changed[0]) == first);
  EXPECT_TRUE(ReadFile(out_ + "/" + c.changed[1]) == second);
  EXPECT_TRUE(FileExists(out_ + "/" + c.removed));
}

TEST_P(Writing, NeverWritesThroughALink) {
  const WritingCommand& c = GetParam();
  std::filesystem::create_directories(out_);
  WriteFile(dir_ / "victim", "keep");
  // One link to a file outside, one to a file that does not exist yet.
  std::filesystem::create_symlink("../victim", out_ + "/" + c.changed[0]);
  // The target is missing, so a check that follows links would take the name as free, and a plain
  // open for writing would create "created" outside the output directory.
  std::filesystem::create_symlink("../created", out_ + "/" + c.changed[1]);

  ProgramRun refused = Run();
  EXPECT_EQ(refused.status, 1);
  const std::string link = ": is a symbolic link (--force replaces the link)";
  const std::vector<std::string> expected = {"pibpack: " + out_ + "/" + c.changed[0] + link,
                                             "pibpack: " + out_ + "/" + c.changed[1] + link};
  EXPECT_EQ(Lines(refused.err), expected);
  EXPECT_FALSE(FileExists(out_ + "/" + c.removed));

  ProgramRun forced = Run(true);
  EXPECT_EQ(forced.status, 0) << forced.err;
  // Replacing the link leaves its target's bytes alone, and the dangling link's target is still
  // not made.
  EXPECT_TRUE(ReadFile(dir_ / "victim") == "keep");
  EXPECT_FALSE(FileExists(dir_ / "created"));
  for (const char* file : c.changed) {
    EXPECT_FALSE(IsLink(out_ + "/" + file)) << file;
    EXPECT_TRUE(FileExists(out_ + "/" + file)) << file;
  }
}

TEST_P(Writing, ADirectoryInTheWayIsNeverReplaced) {
  const WritingCommand& c = GetParam();
  std::filesystem::create_directories(out_ + "/" + c.changed[0]);
  ProgramRun run = Run(true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pibpack: " + out_ + "/" + c.changed[0] + ": is a directory\n");
  // The other files could have been written, but one directory in the way holds back the whole set
  // even with --force.
  EXPECT_EQ(ListDirectory(out_), std::vector<std::string>{c.changed[0]});
}

// A failed run names a file and the reason, and leaves `left` (what stands
// in the output directory) empty: none of its files, no temporary one either.
void ExpectFailedWithNothingLeft(const ProgramRun& run, const std::string& out,
                                 const std::string& reason, const std::vector<std::string>& left) {
  // The match on "/level0" leaves open which level's file failed first. What is left is passed in
  // and not listed here, because a test on a mounted file system must list it before unmounting.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("pibpack: " + out + "/level0"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": " + reason + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_P(Writing, AFileTooLargeForTheLimitLeavesNoFile) {
  std::filesystem::create_directories(out_);
  ProgramOptions limited;
  limited.fileSizeLimit = 1000;  // below every bitmap and the sheets
  ProgramRun run = Run(false, limited);
  ExpectFailedWithNothingLeft(run, out_, "File too large", ListDirectory(out_));
}

TEST_P(Writing, AFullDiskLeavesNoFile) {
  std::filesystem::create_directories(out_);
  // Mounting needs privileges that a test run may lack, hence the skip. The small file system
  // covers the output directory, so only the command's writes there run out of space.
  if (mount("tmpfs", out_.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  ProgramRun run = Run();
  // The listing must come before umount, which uncovers the empty directory below and would make
  // the check pass whatever the command left.
  std::vector<std::string> left = ListDirectory(out_);
  ASSERT_EQ(umount(out_.c_str()), 0);
  ExpectFailedWithNothingLeft(run, out_, "No space left on device", left);
}

TEST_P(Writing, ADirectoryThatCantBeWrittenIsNamedWithTheReason) {
  std::filesystem::create_directories(out_);
  chmod(dir_.path().c_str(), 0755);  // the pack must be readable
  // Mode 0555 lets the directory be listed and entered, but no entry can be made in it. Root is
  // not held by these bits, so the command has to run as another user.
  chmod(out_.c_str(), 0555);
  ProgramOptions nobody;
  nobody.unprivileged = true;
  ProgramRun run = Run(false, nobody);
  if (run.status == kCannotDropPrivileges) GTEST_SKIP() << "can't run as another user";
  ExpectFailedWithNothingLeft(run, out_, "Permission denied", ListDirectory(out_));
}

// Without a name generator the cases are numbered: 0 is extract and 1 is render.
INSTANTIATE_TEST_SUITE_P(Commands, Writing, testing::ValuesIn(kWritingCommands));

// The files are written side by side, yet the problem told is the one of the
// first file whose write fails, as when they were written one by one.
TEST(WriteOutputFiles, TellsTheFirstFailedWriteAndLeavesNothing) {
  ScratchDir dir;
  std::vector<OutputFile> files;
  for (int i = 0; i < 64; ++i) {
    // Two files early in the set and the last four go into a missing directory.
    const bool missing = i == 5 || i == 6 || i >= 60;
    // File i holds i bytes, from an empty file up to 63 bytes, so mixed-up contents would show in
    // the final comparison.
    files.push_back({dir / ((missing ? "gone/" : "") + std::to_string(i)), std::string(i, 'x')});
  }
  // Writes that run side by side can fail in a different order each time. Over the rounds, file 5
  // must be told every time, not 6 or one of 60 to 63.
  for (int round = 0; round < 10; ++round) {
    std::vector<std::string> problems;
    EXPECT_FALSE(WriteOutputFiles(files, false, &problems));
    EXPECT_EQ(problems, std::vector<std::string>{dir / "gone/5: No such file or directory"});
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
  }
  // With the directory there, the same set succeeds, which shows that it alone caused the
  // failures.
  std::filesystem::create_directories(dir / "gone");
  std::vector<std::string> problems;
  EXPECT_TRUE(WriteOutputFiles(files, false, &problems));
  EXPECT_EQ(problems, std::vector<std::string>{});
  for (const OutputFile& file : files) EXPECT_EQ(ReadFile(file.path), file.bytes) << file.path;
}

// A picture of all 256 colours a picture can hold, each on many pixels.
Picture Gradient(int width, int height) {
  // The fill is the colour the loop gives for v = 0 (0 ^ 0x5A is 0x5A, ~0 is 0xFF), so it adds no
  // 257th colour.
  Picture picture(width, height, Rgb{0, 0x5A, 0xFF});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The cast wraps at 256: x = 40, y = 0 gives 280, stored as 24. All three channels follow
      // from v, which limits the picture to 256 colours.
      const unsigned char v = static_cast<unsigned char>(x * 7 + y);
      picture.Set(x, y,
                  Rgb{v, static_cast<unsigned char>(v ^ 0x5A), static_cast<unsigned char>(~v)});
    }
  return picture;
}

TEST(WritePng, ReplacesALinkInsteadOfWritingThroughIt) {
  ScratchDir dir;
  WriteFile(dir / "victim", "keep");
  std::filesystem::create_symlink("victim", dir / "picture.png");
  const Picture picture = Gradient(40, 30);
  std::string error;
  ASSERT_TRUE(WritePng(dir / "picture.png", picture, &error)) << error;
  EXPECT_TRUE(ReadFile(dir / "victim") == "keep");
  EXPECT_FALSE(IsLink(dir / "picture.png"));
  Picture read;
  ASSERT_TRUE(ReadPng(dir / "picture.png", &read, &error)) << error;
  EXPECT_TRUE(SamePixels(read, picture));
  // The exact listing also rules out a temporary file left beside the picture.
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"picture.png", "victim"}));
}

TEST(WritePng, AFailedWriteSaysWhyAndLeavesNoFile) {
  ScratchDir dir;
  std::string out = dir / "out";
  std::filesystem::create_directories(out);
  if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=8k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  std::string error;
  // Noise of 256 colours does not compress: far more than 8 KiB of PNG.
  Picture noise = Gradient(200, 200);
  // A fixed seed gives the same noise in every run.
  unsigned seed = 1;
  for (unsigned char& pixel : noise.pixels) {
    seed = seed * 1103515245 + 12345;
    // The low bits of such a generator repeat after a short cycle and would compress, so the byte
    // is taken from bit 16 up. The first step gives 1103527590, which becomes 198. Any byte is a
    // usable colour index, since the gradient already holds 256 colours.
    pixel = static_cast<unsigned char>(seed >> 16);
  }
  bool written = WritePng(out + "/noise.png", noise, &error);
  // Listed while the small file system is still mounted, as afterwards only the empty directory
  // below would be seen.
  std::vector<std::string> left = ListDirectory(out);
  ASSERT_EQ(umount(out.c_str()), 0);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, out + "/noise.png: No space left on device");
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
