// A pack opened as a project to edit: extract's files, from which piblev
// builds the same pack byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pibpack_support.h"
#include "project.h"

namespace {

// Opens a pack as a directory of editable files through OpenProject and checks the result against
// two references: what the extract command writes, and the pack piblev builds again from those
// files. The second test covers refusal: a file that differs blocks the whole opening unless force
// is given, and a missing pack creates no directory. Both start from the pack of the example
// scripts.
TEST(OpenProject, GivesExtractsFilesFromWhichPiblevBuildsTheSamePack) {
  ScratchDir dir;
  const std::string pack = dir / "examples.86s";
  ProgramRun build = RunProgram(PIBLEV_BINARY, {"level1.txt", pack}, SourcePath("examples"));
  ASSERT_EQ(build.status, 0) << build.err;
  ProgramRun extract = RunPibpack({"extract", "-o", "native", "examples.86s"}, dir.path());
  ASSERT_EQ(extract.status, 0) << extract.err;

  std::string first, messages;
  ASSERT_TRUE(OpenProject(pack, dir / "project", false, &first, &messages)) << messages;
  EXPECT_EQ(first, dir / "project/level01.txt");
  EXPECT_NE(messages.find("byte for byte"), std::string::npos) << messages;
  const std::vector<std::string> names = ListDirectory(dir / "native");
  EXPECT_EQ(ListDirectory(dir / "project"), names);
  // Compared inside EXPECT_TRUE so that a failure prints the file's name and not two whole files.
  for (const std::string& name : names)
    EXPECT_TRUE(ReadFile(dir / ("project/" + name)) == ReadFile(dir / ("native/" + name))) << name;

  // Comes after the directories are compared, because again.86s is written into the project too.
  ProgramRun rebuild = RunProgram(PIBLEV_BINARY, {"level01.txt", "again.86s"}, dir / "project");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_TRUE(ReadFile(dir / "project/again.86s") == ReadFile(pack));
}

TEST(OpenProject, LeavesADifferentFileUnlessForcedAndSaysWhy) {
  ScratchDir dir;
  const std::string pack = dir / "examples.86s";
  ASSERT_EQ(RunProgram(PIBLEV_BINARY, {"level1.txt", pack}, SourcePath("examples")).status, 0);
  std::filesystem::create_directory(dir / "project");
  WriteFile(dir / "project/level02.txt", "my own edits\n");
  // The marker value shows that a refused opening leaves first alone.
  std::string first = "unchanged", messages;
  EXPECT_FALSE(OpenProject(pack, dir / "project", false, &first, &messages));
  EXPECT_EQ(first, "unchanged");
  EXPECT_NE(messages.find("level02.txt"), std::string::npos) << messages;
  // One differing file stops everything: not even the files that were not there yet are written.
  EXPECT_EQ(ListDirectory(dir / "project"), std::vector<std::string>{"level02.txt"});
  EXPECT_EQ(ReadFile(dir / "project/level02.txt"), "my own edits\n");

  ASSERT_TRUE(OpenProject(pack, dir / "project", true, &first, &messages)) << messages;
  EXPECT_NE(ReadFile(dir / "project/level02.txt"), "my own edits\n");

  EXPECT_FALSE(OpenProject(dir / "missing.86s", dir / "other", false, &first, &messages));
  EXPECT_NE(messages.find("missing.86s"), std::string::npos) << messages;
  EXPECT_FALSE(FileExists(dir / "other"));
}

}  // namespace
