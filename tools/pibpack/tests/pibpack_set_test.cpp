// pibpack set end to end: an example script rewritten, built by piblev and
// read back from the pack; refusals that leave the script as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pibpack_support.h"

namespace {

// The examples in a scratch directory.
void CopyExamples(const ScratchDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(PIBLEV_SOURCE_DIR "/examples"))
    std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string());
}

// Builds level1.txt into out.86s with piblev and hands back the first level as show prints it in
// JSON. The checks are EXPECT because ASSERT needs a function that returns nothing, so a failed
// run goes on to the parse, which throws on empty output. Each call builds from the script as it
// stands at that moment.
nlohmann::json FirstLevel(const ScratchDir& dir) {
  const ProgramRun build = RunProgram(PIBLEV_BINARY, {"level1.txt", "out.86s"}, dir.path());
  EXPECT_EQ(build.status, 0) << build.err;
  const ProgramRun show = RunPibpack({"show", "--json", "--level", "1", "out.86s"}, dir.path());
  EXPECT_EQ(show.status, 0) << show.err;
  return nlohmann::json::parse(show.out)["levels"][0];
}

TEST(PibpackSet, TheBuiltLevelHoldsTheValuesSet) {
  ScratchDir dir;
  CopyExamples(dir);
  const std::string script = dir / "level1.txt";
  // 0640 is set by hand so that the mode check after the rewrite has something to tell: a
  // replacement file created with default permissions would usually come out with another mode.
  chmod(script.c_str(), 0640);
  const std::string before = ReadFile(script);
  // The script's text and its built level are both taken before the duplicate line goes in, since
  // every later comparison is against the untouched example.
  const nlohmann::json was = FirstLevel(dir);
  // Values other than the level's own, a keyword given twice among them.
  const std::string twice = ReadFile(script) + "climber = 1\n";
  WriteFile(script, twice);
  const ProgramRun set =
      RunPibpack({"set", "level1.txt", "climber=7", "startx1=30", "endy2=44", "flamey3=20",
                  "speed=61", "second=45", "description=Rewritten in place",
                  "ifpibin2=14, Nearly all of them", "start2direction=left", "name=Rewrite"},
                 dir.path());
  ASSERT_EQ(set.status, 0) << set.err;
  // Without --dry-run the new script goes to the file alone; the note about the repeated climber
  // goes to standard error and does not make the run fail.
  EXPECT_EQ(set.out, "");
  EXPECT_NE(set.err.find("climber is given on lines"), std::string::npos) << set.err;
  struct stat info {};
  ASSERT_EQ(stat(script.c_str(), &info), 0);
  // The mask 07777 drops the file type bits that st_mode also carries, leaving the permission bits
  // to compare.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const nlohmann::json level = FirstLevel(dir);
  EXPECT_EQ(level["parameters"]["climber"], 7);
  // Keywords count from 1 and the JSON arrays from 0, so startx1 is read back at doors[0], endy2
  // at exits[1], flamey3 at flames[2] and ifpibin2 at ratings[1].
  EXPECT_EQ(level["doors"][0]["x"], 30);
  EXPECT_EQ(level["exits"][1]["y"], 44);
  EXPECT_EQ(level["flames"][2]["y"], 20);
  EXPECT_EQ(level["speed"], 61);
  EXPECT_EQ(level["time"]["second"], 45);
  EXPECT_EQ(level["description"], "Rewritten in place");
  EXPECT_EQ(level["ratings"][1]["number"], 14);
  EXPECT_EQ(level["ratings"][1]["message"], "Nearly all of them");
  EXPECT_EQ(level["doors"][1]["direction"], "left");
  const ProgramRun pack = RunPibpack({"show", "--json", "out.86s"}, dir.path());
  EXPECT_EQ(nlohmann::json::parse(pack.out)["name"], "Rewrite");
  // Everything not set is as the example has it.
  nlohmann::json expected = was;
  // The values that were set are copied over the old parameters, so comparing the whole object
  // fails on any other parameter that moved. starty2 is among them although no argument names it:
  // the direction of door 2 is kept in that byte, where left adds 128 to y, so that 6 becomes 134.
  for (const char* key :
       {"climber", "startx1", "endy2", "flamey3", "speed", "second", "ifpibin2", "starty2"})
    expected["parameters"][key] = level["parameters"][key];
  EXPECT_EQ(level["parameters"], expected["parameters"]);
  EXPECT_EQ(level["ratings"][0], was["ratings"][0]);
  EXPECT_EQ(level["flames"][0], was["flames"][0]);

  // The lines not set are the example's, byte for byte and in order.
  const std::vector<std::string> keys = {"climber",         "startx1", "endy2",       "flamey3",
                                         "speed",           "second",  "description", "ifpibin2",
                                         "start2direction", "name"};
  // Splits a text into lines and leaves out those that give one of the keys. Run over the script
  // before and after, it leaves just the lines that set had no reason to touch, and the climber
  // line appended above drops out as well.
  auto unset = [&](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      // A blank line has no first word and gives npos; the test for npos comes first below because
      // compare throws on a start beyond the end of the line. Such lines are kept and so compared
      // too.
      const std::size_t word = line.find_first_not_of(" \t");
      bool isSet = false;
      // A key counts only when a space or an equals sign follows it, so a longer keyword that
      // starts with the same letters stays in the comparison. In "  speed = 50" the word starts at
      // 2, five characters match, and the character at 7 is a space, so the line is left out.
      for (const std::string& key : keys)
        isSet = isSet || (word != std::string::npos && line.compare(word, key.size(), key) == 0 &&
                          line.size() > word + key.size() &&
                          (line[word + key.size()] == ' ' || line[word + key.size()] == '='));
      if (!isSet) lines.push_back(line);
      // Steps over the newline. For a last line without one, end is the text's size and this goes
      // one past it, which ends the loop.
      at = end + 1;
    }
    return lines;
  };
  EXPECT_EQ(unset(ReadFile(script)), unset(before));
}

TEST(PibpackSet, DryRunPrintsTheScriptAndWritesNothing) {
  ScratchDir dir;
  CopyExamples(dir);
  const std::string before = ReadFile(dir / "level2.txt");
  const ProgramRun run = RunPibpack({"set", "--dry-run", "level2.txt", "totin=3"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "level2.txt"), before);
  // The printed script has to differ from the file, or a dry run that echoed its input would pass.
  EXPECT_NE(run.out, before);
  EXPECT_NE(run.out.find("totin"), std::string::npos);
  // The printed script is what set writes.
  ASSERT_EQ(RunPibpack({"set", "level2.txt", "totin=3"}, dir.path()).status, 0);
  // The real run comes after the dry run because it changes the file both start from.
  EXPECT_EQ(ReadFile(dir / "level2.txt"), run.out);
}

TEST(PibpackSet, RefusalLeavesTheScriptAsItWas) {
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Each row is an error in the arguments, hence status 2. The first row puts a good assignment
  // before a misspelt one, so a command that wrote as it went would leave climber changed and be
  // caught.
  const Refusal refusals[] = {
      {{"climber=7", "climbr=3"}, 2, "did you mean \"climber\""},
      {{"climber=100"}, 2, "out of range"},
      {{"lookbmp=two words.bmp"}, 2, "white space"},
      {{"climber"}, 2, "is no KEY=VALUE"},
      {{"generate=0"}, 2, "generate takes no value"},
  };
  ScratchDir dir;
  CopyExamples(dir);
  const std::string before = ReadFile(dir / "level1.txt");
  for (const Refusal& r : refusals) {
    std::vector<std::string> args = {"set", "level1.txt"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const ProgramRun run = RunPibpack(args, dir.path());
    EXPECT_EQ(run.status, r.status) << r.message;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The rows share one script, so this check also guarantees that the next row starts from the
    // same text.
    EXPECT_EQ(ReadFile(dir / "level1.txt"), before) << r.message;
  }
  // A script the reader stops on is refused too, and kept.
  WriteFile(dir / "bad.txt", "climber = 1\nflame_1_len = 3\n");
  // The assignment is valid here and the fault lies in the script, so the status is 1 and not the
  // 2 of a usage error.
  const ProgramRun bad = RunPibpack({"set", "bad.txt", "climber=2"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("left as it is"), std::string::npos) << bad.err;
  EXPECT_EQ(ReadFile(dir / "bad.txt"), "climber = 1\nflame_1_len = 3\n");
  const ProgramRun missing = RunPibpack({"set", "none.txt", "climber=2"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(FileExists(dir / "none.txt"));
  // The one extra file is bad.txt. Neither a temporary file nor none.txt may stay behind; the
  // captured output of the runs lies in a scratch directory of its own and does not count.
  EXPECT_EQ(ListDirectory(dir.path()).size(),
            ListDirectory(PIBLEV_SOURCE_DIR "/examples").size() + 1);
}

TEST(PibpackSet, DropGenerateKeepsThePositionsSet) {
  ScratchDir dir;
  CopyExamples(dir);
  const std::string before = ReadFile(dir / "pick-level.txt");
  // Guards the premise: if the example lost its generate line, the rest would pass without testing
  // anything.
  ASSERT_NE(before.find("generate"), std::string::npos);
  const ProgramRun run = RunPibpack(
      {"set", "pick-level.txt", "--drop-generate", "startx1=40", "starty1=10"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("generate on line"), std::string::npos) << run.err;
  // Read before the build, so that the last check can show that building leaves the script alone.
  const std::string after = ReadFile(dir / "pick-level.txt");
  // A build without generate asks nothing and picks nothing.
  const ProgramRun build = RunProgram(PIBLEV_BINARY, {"pick-level.txt", "out.86s"}, dir.path());
  ASSERT_EQ(build.status, 0) << build.err;
  const ProgramRun show = RunPibpack({"show", "--json", "out.86s"}, dir.path());
  const nlohmann::json level = nlohmann::json::parse(show.out)["levels"][0];
  EXPECT_EQ(level["doors"][0]["x"], 40);
  EXPECT_EQ(level["doors"][0]["y"], 10);
  EXPECT_EQ(ReadFile(dir / "pick-level.txt"), after);
}

}  // namespace
