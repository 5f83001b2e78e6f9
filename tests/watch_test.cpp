// The watch's view of a build: the files it waits on, taken from the levels
// of the chain, and the texts it hands on.
#include "watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "test_support.h"

namespace {

using std::filesystem::path;

// What a level of the chain tells of the files it read; "" for a name not given.
struct Named {
  const char* script;
  const char* look;
  const char* hard;
  const char* wave;
  // The script of the following level. It counts as a file to watch even if it doesn't exist, as
  // the build test with gone.txt shows.
  const char* next;
};

LevelReport Level(int number, const Named& names) {
  // Value-initialised, so the fields not set below hold their defaults instead of leftover memory.
  LevelReport level{};
  level.number = number;
  level.script = names.script;
  level.built = true;
  level.look = names.look;
  level.hard = names.hard;
  level.wave = names.wave;
  level.next = names.next;
  return level;
}

struct FilesCase {
  const char* name;
  const char* directory;  // where the build works
  // Numbered from 1 in the order given, and all added with the same `directory`.
  std::vector<Named> levels;
  std::vector<path> files;
  std::vector<path> directories;
  friend void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.name; }
};

// Expected paths follow from the names alone; none of these directories has to exist. From
// /w/levels, "pictures/../../x.bmp" climbs out of pictures and then out of levels, giving
// /w/x.bmp. In the two-level case "./a.txt" becomes /w/a.txt, already listed, so the second level
// adds just other.bmp. Directories come in the order their first file does.
const FilesCase kFilesCases[] = {
    {"a level's files in the order it names them",
     "/w",
     {{"a.txt", "look.bmp", "hard.bmp", "anim.bmp", "b.txt"}},
     {"/w/a.txt", "/w/look.bmp", "/w/hard.bmp", "/w/anim.bmp", "/w/b.txt"},
     {"/w"}},
    {"names not given are left out",
     "/w",
     {{"a.txt", "look.bmp", "hard.bmp", "", ""}},
     {"/w/a.txt", "/w/look.bmp", "/w/hard.bmp"},
     {"/w"}},
    {"each file once across the chain",
     "/w",
     {{"a.txt", "look.bmp", "hard.bmp", "anim.bmp", "b.txt"},
      {"b.txt", "look.bmp", "other.bmp", "anim.bmp", "./a.txt"}},
     {"/w/a.txt", "/w/look.bmp", "/w/hard.bmp", "/w/anim.bmp", "/w/b.txt", "/w/other.bmp"},
     {"/w"}},
    {"dots and doubled slashes taken out by name",
     "/w/levels",
     {{"./a.txt", "pictures//look.bmp", "../shared/hard.bmp", "pictures/../../x.bmp", ""}},
     {"/w/levels/a.txt", "/w/levels/pictures/look.bmp", "/w/shared/hard.bmp", "/w/x.bmp"},
     {"/w/levels", "/w/levels/pictures", "/w/shared", "/w"}},
    {"absolute names as they are",
     "/w",
     {{"a.txt", "/pictures/look.bmp", "/hard.bmp", "", "/w/next.txt"}},
     {"/w/a.txt", "/pictures/look.bmp", "/hard.bmp", "/w/next.txt"},
     {"/w", "/pictures", "/"}},
    {"no name above the root", "/w", {{"../../a.txt", "", "", "", ""}}, {"/a.txt"}, {"/"}},
    {"only absolute names without a directory",
     "",
     {{"a.txt", "/p/look.bmp", "hard.bmp", "", ""}},
     {"/p/look.bmp"},
     {"/p"}},
};

class WatchedFiles : public testing::TestWithParam<FilesCase> {};

TEST_P(WatchedFiles, AreTheChainsFilesAbsoluteEachOnce) {
  const FilesCase& c = GetParam();
  ChainFiles files;
  for (std::size_t i = 0; i < c.levels.size(); ++i)
    files.Add(Level(static_cast<int>(i) + 1, c.levels[i]), c.directory);
  // Vectors are compared element by element, so the order is tested as well as the contents.
  EXPECT_EQ(files.files(), c.files);
  EXPECT_EQ(files.Directories(), c.directories);
  EXPECT_EQ(files.directory(), path(c.directory));
  for (const path& file : c.files) EXPECT_TRUE(files.Has(file)) << file;
  EXPECT_FALSE(files.Has("/w/none.txt"));
}

INSTANTIATE_TEST_SUITE_P(Levels, WatchedFiles, testing::ValuesIn(kFilesCases), CaseName());

TEST(WatchedFiles, KeepWhereTheFirstLevelWasBuilt) {
  ChainFiles files;
  // Relative names are resolved against the directory passed with their own level. So b.txt is
  // listed twice, as /first/b.txt where level 1 names it as next and as /second/b.txt where level
  // 2 is built from it, while directory() stays at /first.
  files.Add(Level(1, {"a.txt", "", "", "", "b.txt"}), "/first");
  files.Add(Level(2, {"b.txt", "", "", "", ""}), "/second");
  EXPECT_EQ(files.directory(), path("/first"));
  EXPECT_EQ(files.files(), (std::vector<path>{"/first/a.txt", "/first/b.txt", "/second/b.txt"}));
}

struct Text {
  TextKind kind;
  std::string text;
};

struct TextsCase {
  const char* name;
  std::vector<Text> texts;
  // Sent through the summary's own sink after `texts`, and expected back in `summed`, not in
  // `lines`.
  std::vector<Text> summary;
  std::vector<std::string> lines;
  std::string summed;
  friend void PrintTo(const TextsCase& c, std::ostream* out) { *out << c.name; }
};

// The kind decides, not the wording: "Scanning script..." is dropped as progress but kept as
// console text. A line may be pieced together from several texts, even of different kinds, and
// ends at a newline. The final "warning\r" has none and still counts as a line, without its
// carriage return.
const TextsCase kTextsCases[] = {
    {"progress texts go by their kind",
     {{TextKind::kProgress, "Scanning script...\r\n"},
      {TextKind::kProgress, "any text at all\n"},
      {TextKind::kConsole, "Scanning script...\r\n"}},
     {},
     {"Scanning script..."},
     ""},
    {"both kinds of text in the order they came",
     {{TextKind::kConsole, "File not found : \"b.txt\"\n"},
      {TextKind::kAdded, "a.txt:2:8: error: no such file\n"},
      {TextKind::kConsole, "Error : x\r\n"}},
     {},
     {"File not found : \"b.txt\"", "a.txt:2:8: error: no such file", "Error : x"},
     ""},
    {"lines across texts, empty lines and carriage returns left out",
     {{TextKind::kConsole, "Error : Can't open "},
      {TextKind::kConsole, "look.bmp"},
      {TextKind::kAdded, "\n"},
      {TextKind::kAdded, "\n\r\nwarning\r"}},
     {},
     {"Error : Can't open look.bmp", "warning"},
     ""},
    {"the summary apart, without the program's name",
     {{TextKind::kConsole, "Error : x"}},
     {{TextKind::kAdded, "\n"}, {TextKind::kAdded, "piblev: nothing written to \"o\": why\n"}},
     {"Error : x"},
     "nothing written to \"o\": why"},
    {"a summary that names no program stays whole",
     {},
     {{TextKind::kAdded, "wrote \"o\"\n"}},
     {},
     "wrote \"o\""},
};

class HandedOn : public testing::TestWithParam<TextsCase> {};

TEST_P(HandedOn, AreTheLinesOutOfTheOrdinaryAndTheSummary) {
  const TextsCase& c = GetParam();
  BuildTexts texts;
  for (const Text& text : c.texts)
    texts.texts()->take(texts.texts()->context, text.kind, text.text.data(), text.text.size());
  for (const Text& text : c.summary)
    texts.summary()->take(texts.summary()->context, text.kind, text.text.data(), text.text.size());
  EXPECT_EQ(texts.Lines(), c.lines);
  EXPECT_EQ(texts.Summary(), c.summed);
}

INSTANTIATE_TEST_SUITE_P(Texts, HandedOn, testing::ValuesIn(kTextsCases), CaseName());

TEST(HandedOn, ALongTextComesWhole) {
  BuildTexts texts;
  const std::string line(3000, 'x');
  // The sink is global and points into `texts`, a local, so it has to be taken out again before
  // the test ends. Print and Report each send the 3000 characters, and each must come back as one
  // uncut line.
  SetConsoleSink(texts.texts());
  Print("%s\n", line.c_str());
  Report("%s\n", line.c_str());
  SetConsoleSink(nullptr);
  EXPECT_EQ(texts.Lines(), (std::vector<std::string>{line, line}));
}

// Builds of a chain in a fixture directory, as the watch builds them.
class WatchBuild : public testing::Test {
 protected:
  void SetUp() override {
    // The diagonal stripes use all 16 colour indexes. In hard.bmp below, rows 0 to 40 are index 15
    // and the last 11 rows, 41 to 51, are 0.
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, [](int x, int y) { return (x + y) % 16; }));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int, int y) { return y > 40 ? 0 : 15; }));
    WriteFile(dir / "anim.bmp", MakeBmp(72, 8, [](int x, int) { return x % 2 ? 0 : 15; }));
  }

  int Build(const std::string& first) {
    std::vector<std::string> line{"piblev", "-C", dir.path(), first, "out.86s"};
    // The pointers lead into the strings of `line`, which must stay unchanged until the build
    // returns. The closing null is not counted in the argument count, which is 5 here.
    std::vector<char*> args;
    for (std::string& arg : line) args.push_back(arg.data());
    args.push_back(nullptr);
    return BuildForWatch(static_cast<int>(line.size()), args.data(), &files, &texts);
  }

  // The watched files are expected under the directory with its links resolved, whereas messages
  // use the path as given to -C; hence In() for files and `dir /` for texts.
  path In(const char* name) const { return path(RealDirectory(dir.path())) / name; }

  // GoogleTest makes a new fixture object for each test, so the directory, the files and the texts
  // start out empty.
  ScratchDir dir;
  ChainFiles files;
  BuildTexts texts;
};

const char kPictures[] = "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = anim.bmp\n";

TEST_F(WatchBuild, ReadsTheChainPicksNoPositionsAndSumsUpApart) {
  WriteFile(dir / "a.txt", std::string(kPictures) + "next = b.txt\n");
  WriteFile(dir / "b.txt", "generate\nlookbmp = look.bmp\nhardbmp = hard.bmp\n");
  ASSERT_EQ(Build("a.txt"), 0) << testing::PrintToString(texts.Lines());
  EXPECT_EQ(files.files(), (std::vector<path>{In("a.txt"), In("look.bmp"), In("hard.bmp"),
                                              In("anim.bmp"), In("b.txt")}));
  EXPECT_EQ(files.directory(), path(RealDirectory(dir.path())));
  // Names are shown from where the build was told to work (-C).
  std::string wrote = Wrote(dir / "out.86s", ReadFile(dir / "out.86s"), 2);
  // Cuts the 8 characters of "piblev: " from the front and the newline from the end, 9 in all.
  EXPECT_EQ(texts.Summary(), wrote.substr(8, wrote.size() - 9));
  EXPECT_EQ(texts.Lines(), std::vector<std::string>{
                               dir / "b.txt:1:1: note: --watch picks no positions: the level is "
                                     "built with the positions its script gives"});
}

TEST_F(WatchBuild, WatchesTheNextScriptThatIsNotThere) {
  WriteFile(dir / "a.txt", std::string(kPictures) + "next = gone.txt\n");
  EXPECT_EQ(Build("a.txt"), 1);
  // The missing script is in the list too, so the watch can notice when it appears.
  EXPECT_EQ(files.files(), (std::vector<path>{In("a.txt"), In("look.bmp"), In("hard.bmp"),
                                              In("anim.bmp"), In("gone.txt")}));
  // `/` binds tighter than `+`, so each path is joined first and then put into the sentence.
  EXPECT_EQ(texts.Summary(), "nothing written to \"" + dir / "out.86s" + "\": the script \"" +
                                 dir / "gone.txt" + "\" of level 2 can't be built (0 warnings)");
  ASSERT_FALSE(texts.Lines().empty());
  // The console line gives the name as the script wrote it, unlike the summary with its full path.
  EXPECT_EQ(texts.Lines().front(), "File not found : \"gone.txt\"");
  EXPECT_FALSE(FileExists(dir / "out.86s"));
}

TEST_F(WatchBuild, AWrongCommandLineReadsNothing) {
  std::vector<std::string> line{"piblev", "--bogus", "a.txt", "out.86s"};
  std::vector<char*> args;
  for (std::string& arg : line) args.push_back(arg.data());
  args.push_back(nullptr);
  // Status 2 marks a wrong command line, against 1 for a build that failed. No script is read, so
  // there is nothing to watch and no summary, just the message among the lines.
  EXPECT_EQ(BuildForWatch(static_cast<int>(line.size()), args.data(), &files, &texts), 2);
  EXPECT_TRUE(files.files().empty());
  EXPECT_EQ(texts.Summary(), "");
  ASSERT_FALSE(texts.Lines().empty());
  EXPECT_NE(texts.Lines().front().find("unknown option \"--bogus\""), std::string::npos);
}

}  // namespace
