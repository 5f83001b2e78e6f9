// Whole runs of the piblev program: command line, chains, console texts, exit
// status, and what the output file holds or keeps.
#include "driver/driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "compress/stream.h"
#include "display_double.h"
#include "output/tifile.h"
#include "report/console.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<BYTE>;

// Runs the piblev program, mostly as a child process in a scratch directory, and checks its texts,
// its exit status and the files it leaves. Levels supplies the pictures and builds a chain, and
// Records unpacks the written file so that the tests can look at single bytes of each level. Some
// tests call the builder in this process instead, where they can observe the working directory or
// change the output between writing and confirmation. The last tests fork the program onto a
// pseudo-terminal to follow its wait for a key. Failure tests list the directory before and after
// the run, since a leftover file counts as a failure too.
const std::string kBanner = std::string(
                                "PibblerZ level creator by Created by the piblev "
                                "developers (piblev ") +
                            kVersion + ")\n\n\r";
// Expected once for each level that gets through its pictures. A chain of three levels therefore
// repeats it three times, before the final texts, which come once for the whole build.
const std::string kLevelTexts =
    "Scanning script...\r\nLoading 320x200x256 VGA mode...\r\nCompressing the data...\r\n";
const std::string kFinalTexts =
    "Testing for valid decompression...\r\nConfirming the checksum...\r\n";

// The four values cover each combination of the two look planes: 0 sets both, 8 the first, 7 the
// second and 15 neither. Blocks of 8 by 4 pixels take turns, so (0,0) gives 8, (8,0) gives 15 and
// (0,35) gives 7, while the rows from 41 down are 0.
int LookPixel(int x, int y) {
  return y > 40 ? 0 : ((x / 8 + y / 4) % 3 == 0 ? 8 : (y > 30 ? 7 : 15));
}
// Depends on the row alone: rows 41 to 51 are 0, which sets the bits of the hard plane, and the
// rows above leave them unset.
int HardPixel(int, int y) { return y > 40 ? 0 : 15; }
// The diagonals repeat every four pixels with the values 0, 7, 8 and 8.
int StripPixel(int x, int y) { return (x + y) % 4 == 0 ? 0 : ((x + y) % 4 == 1 ? 7 : 8); }
// Upright stripes that must stay different from StripPixel, because the chain test tells by the
// frames which of the two strips a level carries.
int OtherStripPixel(int x, int) { return x % 2 ? 0 : 15; }

// A directory with a level's bitmaps, ready for scripts.
struct Levels {
  // Each test gets its own directory, so the fixed names used throughout cannot collide between
  // tests.
  ScratchDir dir;
  // Writes exactly four files. Tests that count the directory's entries rely on that number, so
  // another picture here means changing those counts.
  Levels() {
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, LookPixel));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, HardPixel));
    WriteFile(dir / "strip.bmp", MakeBmp(72, 8, StripPixel));
    WriteFile(dir / "other.bmp", MakeBmp(72, 8, OtherStripPixel));
  }
  void Script(const std::string& name, const std::string& text) { WriteFile(dir / name, text); }
  // Leaves standard error joined with standard output, so the `output` of this run holds the
  // console texts and the diagnostics in the order they appeared. Tests that need them apart call
  // RunPiblev themselves.
  RunResult Build(const std::string& first, const std::string& output = "pack.86s") {
    return RunPiblev({first, output}, dir.path());
  }
  std::string Output(const std::string& name = "pack.86s") { return ReadFile(dir / name); }
  // Names in the directory: a failed build must leave no temporary file.
  std::vector<std::string> Files() { return ListDirectory(dir.path()); }
};

const char kBitmaps[] = "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n";

// `text` with every "$DIR" replaced by `dir`.
std::string WithDirectory(std::string text, const std::string& dir) {
  // Searches from the front again after each replacement, so `dir` must not contain "$DIR" itself.
  // The 4 is the length of that mark.
  for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir);
  return text;
}

// The level records of a written file, decoded from its pack.
std::vector<Bytes> Records(const std::string& file) {
  // Walks the streams one after another until it meets the zero byte that ends the pack. Failed
  // expectations are reported in the calling test, which still gets the records decoded so far.
  std::vector<Bytes> records;
  // A file too short for the parts around the pack gives no records. The check has to come before
  // the subtraction below, which would otherwise wrap to a huge size.
  if (file.size() < 75) return records;
  // The pack begins at byte 73, and the last two bytes of the file are its checksum. Together
  // these are the 75 bytes taken off the file size: a file of 1075 bytes holds a pack of 1000.
  const BYTE* pack = reinterpret_cast<const BYTE*>(file.data()) + 73;
  DWORD size = static_cast<DWORD>(file.size() - 75);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pack), 2), "PB");
  // The first stream follows the two letters "PB".
  DWORD at = 2;
  while (at < size && pack[at] != 0) {
    // The extra 300 bytes give the decoder room to go past the end of a record. Starting from
    // zeros fixes the value of any byte it does not produce.
    Bytes record(5356 + 300, 0);
    DWORD produced = 0, end = 0;
    EXPECT_TRUE(DecodeStream(pack, size, at, record.data(), static_cast<DWORD>(record.size()),
                             &produced, &end));
    // One byte less than a full record is accepted; the resize below then keeps a zero from the
    // buffer as the last byte.
    EXPECT_GE(produced, 5355u);
    record.resize(5356);
    records.push_back(record);
    // `end` is the position of the last byte of this stream, so the next stream, or the
    // terminator, comes directly after it.
    at = end + 1;
  }
  // The loop stops on a zero byte or at the end of the pack. A missing terminator leaves `at`
  // equal to `size`, and a zero in the middle leaves it smaller, so both fail here.
  EXPECT_EQ(at + 1, size) << "the final terminator closes the pack";
  return records;
}

// With no name at all the short usage line goes to standard output and the hint to standard error.
// With a script but no output name everything goes to standard error. Both end with status 2 and
// create nothing.
TEST(CommandLine, UsageAndMissingOutputName) {
  ScratchDir dir;
  RunResult none = RunPiblev({}, dir.path(), "", {.separateErrors = true});
  EXPECT_EQ(none.output, std::string("Usage : ") + PIBLEV_BINARY + " <script filename>\n");
  EXPECT_EQ(none.errors, "Try \"piblev --help\" for the options.\n");
  EXPECT_EQ(none.status, 2);
  // One name is a usage error, not a file named "(null)".
  RunResult scriptOnly = RunPiblev({"level.txt"}, dir.path(), "", {.separateErrors = true});
  EXPECT_EQ(scriptOnly.output, "");
  // rfind with position 0 can match at the very start only, so this checks how the text begins and
  // leaves the usage lines after it to the table below.
  EXPECT_EQ(scriptOnly.errors.rfind(
                "piblev: error: no output file is given after the script \"level.txt\"\n", 0),
            0u)
      << scriptOnly.errors;
  EXPECT_EQ(scriptOnly.status, 2);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
  RunResult help = RunPiblev({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage : ", 0), 0u);
  RunResult version = RunPiblev({"--version"}, dir.path());
  EXPECT_EQ(version.output, std::string("piblev ") + kVersion + "\n");
  EXPECT_EQ(version.status, 0);
}

// Fails as soon as the version compiled into the program and the one the build defines drift
// apart.
TEST(CommandLine, VersionIsTheProjectVersion) { EXPECT_STREQ(kVersion, PIBLEV_PROJECT_VERSION); }

// Both expected texts are complete, not beginnings, so a case also shows which of the two streams
// has to stay empty.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // standard output ("$BIN" is the program)
  std::string errors;  // standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Ends each usage error that names a specific mistake in the options or names. A directory that
// can't be entered is reported without these lines.
const char kUsageLines[] =
    "Usage : piblev [--strict] [--check] [-C DIR] <script filename> <output file>\n"
    "Try \"piblev --help\" for more.\n";

class WrongCommandLine : public testing::TestWithParam<UsageCase> {};

// Each ends with status 2 before anything is read or written.
TEST_P(WrongCommandLine, IsAUsageError) {
  // The directory holds a script that would build, so the command line alone can be the reason for
  // the failure, and an unwanted build would show up as a new file.
  const UsageCase& c = GetParam();
  Levels levels;
  levels.Script("one.txt", kBitmaps);
  const std::vector<std::string> before = levels.Files();
  RunResult run = RunPiblev(c.args, levels.dir.path(), "", {.separateErrors = true});
  // The path of the program is known only as a macro of the build, so the table holds "$BIN" and
  // the path is put in here.
  auto shown = [](std::string text) {
    for (std::size_t at; (at = text.find("$BIN")) != std::string::npos;)
      text.replace(at, 4, PIBLEV_BINARY);
    return text;
  };
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, shown(c.output));
  EXPECT_EQ(run.errors, shown(c.errors));
  EXPECT_EQ(levels.Files(), before);
}

// Options without a name count as no name at all, and an option is recognized behind the names as
// well as before them. In DirectoryNotGiven the -C stands last, so there is no argument left for
// it to take.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongCommandLine,
    testing::Values(
        UsageCase{"NoName",
                  {},
                  "Usage : $BIN <script filename>\n",
                  "Try \"piblev --help\" for the options.\n"},
        UsageCase{"OptionsButNoName",
                  {"--strict", "--check"},
                  "Usage : $BIN <script filename>\n",
                  "Try \"piblev --help\" for the options.\n"},
        UsageCase{"OneName",
                  {"one.txt"},
                  "",
                  "piblev: error: no output file is given after the script \"one.txt\"\n" +
                      std::string(kUsageLines)},
        UsageCase{"ThreeNames",
                  {"one.txt", "pack.86s", "more.86s"},
                  "",
                  "piblev: error: one name too many: \"more.86s\" (a script and an output "
                  "file)\n" +
                      std::string(kUsageLines)},
        UsageCase{"UnknownOption",
                  {"--bogus", "one.txt", "pack.86s"},
                  "",
                  "piblev: error: unknown option \"--bogus\" (a file whose name starts with a "
                  "dash can be given as ./--bogus)\n" +
                      std::string(kUsageLines)},
        UsageCase{"UnknownOptionAfterTheNames",
                  {"one.txt", "pack.86s", "-v"},
                  "",
                  "piblev: error: unknown option \"-v\" (a file whose name starts with a dash "
                  "can be given as ./-v)\n" +
                      std::string(kUsageLines)},
        UsageCase{"RenderWithoutWatch",
                  {"--render", "sheets", "one.txt", "x.86s"},
                  "",
                  "piblev: error: --render needs --watch: it renders the sheets after each build "
                  "of the watch (piblev --watch --render DIR <script> <output>)\n" +
                      std::string(kUsageLines)},
        UsageCase{"DirectoryNotGiven",
                  {"one.txt", "pack.86s", "-C"},
                  "",
                  "piblev: error: -C needs a directory\n" + std::string(kUsageLines)},
        UsageCase{"NoSuchDirectory",
                  {"-C", "nowhere", "one.txt", "pack.86s"},
                  "",
                  "piblev: error: can't work in the directory \"nowhere\": No such file or "
                  "directory\n"}),
    CaseName());

TEST(CommandLine, HelpListsEveryOption) {
  ScratchDir dir;
  RunResult help = RunPiblev({"--help"}, dir.path(), "", {.separateErrors = true});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  // Each option must begin a line of its own, indented by two spaces and followed by a space. The
  // last entry carries two spaces of its own, because a bare "--" should match its own line and
  // not the start of "--strict".
  for (const char* option : {"--strict", "--check", "-C DIR", "--help", "--version", "--  "})
    EXPECT_NE(help.output.find(std::string("\n  ") + option + " "), std::string::npos) << option;
}

// A script named like an option is reached as ./NAME or after --.
TEST(CommandLine, NamesThatStartWithADash) {
  Levels levels;
  levels.Script("-x.txt", kBitmaps);
  // In the second run both names start with a dash, which shows that -- ends the options for the
  // output name as well as for the script.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"./-x.txt", "pack.86s"},
        std::vector<std::string>{"--", "-x.txt", "-o.86s"}}) {
    SCOPED_TRACE(args[0]);
    RunResult run = RunPiblev(args, levels.dir.path(), "", {.separateErrors = true});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, kBanner + kLevelTexts + kFinalTexts);
    // The summary has to show the name as it was typed, so the same argument serves for the
    // expected text and for finding the file.
    EXPECT_EQ(run.errors, Wrote(args.back(), levels.Output(args.back()), 1));
  }
}

// -C DIR: names in the command line and the scripts are found from DIR, and
// the lines on standard error show them as seen from where piblev started.
TEST(CommandLine, WorksInTheDirectoryGiven) {
  // This directory holds nothing but the link, so a file created from the wrong directory stands
  // out at the end of the test.
  ScratchDir top;
  Levels levels;  // its pictures, reached through a link in `top`
  // Reaching the pictures through a link makes the given name differ from the real path. The
  // messages need both: the prefix "levels/" for names, and the real directory for the place that
  // was searched.
  ASSERT_EQ(symlink(levels.dir.path().c_str(), (top / "levels").c_str()), 0);
  levels.Script("one.txt", kBitmaps);
  levels.Script("broken.txt", "lookbmp = look.bmp\nhardbmp = nothere.bmp\n");
  RunResult built =
      RunPiblev({"-C", "levels", "one.txt", "pack.86s"}, top.path(), "", {.separateErrors = true});
  EXPECT_EQ(built.status, 0) << built.errors;
  EXPECT_EQ(built.output, kBanner + kLevelTexts + kFinalTexts);
  // The name carries the given directory in front, while the pack itself is read from the real
  // place behind the link.
  EXPECT_EQ(built.errors, Wrote("levels/pack.86s", levels.Output(), 1));

  // Here -C stands behind the names and still applies to them.
  RunResult broken = RunPiblev({"broken.txt", "pack.86s", "-C", "levels"}, top.path(), "",
                               {.separateErrors = true});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(
      broken.errors,
      "levels/broken.txt:2:11: error: can't open the hardbmp picture \"nothere.bmp\" "
      "(looked for in " +
          RealDirectory(levels.dir.path()) + "): No such file or directory\n" +
          NothingWritten("levels/pack.86s", "the build stopped at level 1, \"levels/broken.txt\""));
  // Neither the finished nor the failed build may have written into the directory where piblev was
  // started.
  EXPECT_EQ(ListDirectory(top.path()), std::vector<std::string>{"levels"});
}

// A name not found from the working directory but beside the script that
// names it: a note behind the error says so and how to work there.
TEST(CommandLine, ANameBesideItsScriptSuggestsWorkingThere) {
  ScratchDir top;
  Levels levels;  // its pictures, reached as work/levels
  // A real directory, not a link, with the link to the pictures inside it. The program can thus
  // start in `work` or one step above it.
  ASSERT_EQ(mkdir((top / "work").c_str(), 0755), 0);
  ASSERT_EQ(symlink(levels.dir.path().c_str(), (top / "work/levels").c_str()), 0);
  levels.Script("one.txt", kBitmaps);
  // Its pictures are named with "levels/" in front, so level 1 builds from `work` and the next
  // script is the first name that can't be found.
  levels.Script("first.txt",
                "lookbmp = levels/look.bmp\nhardbmp = levels/hard.bmp\nanimbmp = levels/strip.bmp\n"
                "next = one.txt\n");
  const std::string work = RealDirectory(top / "work");
  // `at` repeats the position of the error, `there` is where the file does exist, and `folder` is
  // the argument that -C would need to be given from the starting directory.
  auto note = [](const std::string& at, const std::string& there, const std::string& folder) {
    return at + ": note: \"" + there +
           "\" is there: names in a script are found from the working directory; work in the "
           "script's folder with -C " +
           folder + "\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string from;  // under `top`
    std::string errors;
  };
  // The first two cases start in `work`, one failing on a picture and one on the next script. The
  // third starts one directory higher with -C work, so each shown name gains "work/", including
  // the folder the note suggests.
  const Case cases[] = {
      {"Picture",
       {"levels/one.txt", "pack.86s"},
       "work",
       "levels/one.txt:1:11: error: can't open the lookbmp picture \"look.bmp\" (looked for in " +
           work + "): No such file or directory\n" +
           note("levels/one.txt:1:11", "levels/look.bmp", "levels") +
           NothingWritten("pack.86s", "the build stopped at level 1, \"levels/one.txt\"")},
      {"NextScript",
       {"levels/first.txt", "pack.86s"},
       "work",
       "levels/first.txt:4:8: error: can't open the next script \"one.txt\" (looked for in " +
           work + "): No such file or directory\n" +
           note("levels/first.txt:4:8", "levels/one.txt", "levels") +
           NothingWritten("pack.86s", "the script \"one.txt\" of level 2 can't be built")},
      {"FromTheDirectoryGiven",
       {"-C", "work", "levels/one.txt", "pack.86s"},
       "",
       "work/levels/one.txt:1:11: error: can't open the lookbmp picture \"look.bmp\" (looked for "
       "in " +
           work + "): No such file or directory\n" +
           note("work/levels/one.txt:1:11", "work/levels/look.bmp", "work/levels") +
           NothingWritten("work/pack.86s",
                          "the build stopped at level 1, \"work/levels/one.txt\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = RunPiblev(c.args, top / c.from, "", {.separateErrors = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
  }
}

// Run in this process, a build with -C leaves the working directory as it found it.
TEST(CommandLine, GoesBackToTheStartingDirectory) {
  // A child process could change its directory without this test noticing, so the builder is
  // called directly here.
  Levels levels;
  levels.Script("one.txt", kBitmaps);
  char before[4096], after[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  // The strings own writable storage that lives through the call, because argv takes pointers to
  // char that are not const. Using --check spares the run an output name.
  std::string program = "piblev", option = "-C", dir = levels.dir.path(), check = "--check",
              script = "one.txt";
  char* argv[] = {program.data(), option.data(), dir.data(), check.data(), script.data(), nullptr};
  scripted::Reset();
  // Declared outside the block so that the capture has ended before the expectations run.
  int status;
  {
    ConsoleCapture capture;
    // The count leaves out the null pointer that closes argv, as it does for main.
    status = RunBuilder(5, argv);
  }
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(getcwd(after, sizeof after));
  EXPECT_STREQ(after, before);
}

// Follows one chain from the scripts to the bytes of the pack. The three scripts differ in line
// ends, in the strip they name and in the statements they give, so that each record can be told
// from the others.
TEST(Build, ChainOfThreeLevels) {
  Levels levels;
  levels.Script("one.txt", std::string(kBitmaps) +
                               "name = Pibbles\nclimber = 1\nflame1start = 5\nflame1direction = "
                               "left\ndescription = First level\nifpibin1 = 10, Well done\nnext = "
                               "two.txt\n");
  // Uses CR LF line ends and names no animbmp, so this level checks both the reading of such
  // scripts and the strip carried over from the level before.
  levels.Script("two.txt",
                "lookbmp = look.bmp\r\nhardbmp = hard.bmp\r\nclimber = 2\r\nnext = "
                "three.txt\r\nname = Ab\r\n");
  // Names the other strip, which makes its animation frames differ from those of the first two
  // levels.
  levels.Script("three.txt",
                "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = other.bmp\n"
                "climber = 3\nstarty1 = 20\nstart1direction = left\n");
  RunResult run =
      RunPiblev({"one.txt", "pack.86s"}, levels.dir.path(), "", {.separateErrors = true});
  EXPECT_EQ(run.output, kBanner + kLevelTexts + kLevelTexts + kLevelTexts + kFinalTexts);
  EXPECT_EQ(run.status, 0);
  std::string file = levels.Output();
  EXPECT_EQ(run.errors, Wrote("pack.86s", file, 3));
  std::vector<Bytes> records = Records(file);
  // The records are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(records.size(), 3u);

  for (int level = 0; level < 3; ++level) {
    const Bytes& r = records[static_cast<std::size_t>(level)];
    // The scripts give climber 1, 2 and 3, so this value also proves that the levels lie in the
    // pack in the order of the chain.
    EXPECT_EQ(r[kParams + 0], level + 1) << "climber of level " << level + 1;
    // Planes come from the pictures.
    for (int y : {0, 35, 51})
      for (int byte : {0, 5, 31}) {
        // Rebuilds the expected bytes from the same functions that drew the pictures, eight pixels
        // at a time. The rows 0, 35 and 51 lie in three differently drawn bands.
        int plane1 = 0, plane2 = 0, hard = 0;
        for (int i = 0; i < 8; ++i) {
          int look = LookPixel(byte * 8 + i, y);
          // Shifting before each new bit puts the leftmost pixel in the highest bit. For row 0 and
          // byte 0 all eight pixels are 8, so plane1 becomes 255 and plane2 stays 0; in row 51 all
          // are 0, and all three bytes become 255.
          plane1 = plane1 << 1 | (look == 0 || look == 8);
          plane2 = plane2 << 1 | (look == 0 || look == 7);
          hard = hard << 1 | (HardPixel(byte * 8 + i, y) == 0);
        }
        EXPECT_EQ(r[kLookPlane1 + y * 32 + byte], plane1);
        EXPECT_EQ(r[kLookPlane2 + y * 32 + byte], plane2);
        EXPECT_EQ(r[kHardPlane + y * 32 + byte], hard);
      }
  }
  // Flame start defaults, directions and texts.
  EXPECT_EQ(records[0][5138], 133);
  // A start that the script leaves out holds 255. The 133 above is 5 plus 128 for the direction
  // left, and in the third level starty1 20 with left gives 20 + 128 = 148.
  EXPECT_EQ(records[0][5142], 255);
  EXPECT_EQ(records[1][5138], 255);
  EXPECT_EQ(records[2][5129], 148);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&records[0][5156])), "First level");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&records[0][5206])), "Well done");
  // Byte 49 is the last of the 50 bytes that this message may take. It stays zero, so even a
  // message of 49 characters is terminated.
  EXPECT_EQ(records[0][5206 + 49], 0);
  EXPECT_EQ(records[1][5156], 0);
  // The second level has no animbmp of its own: it keeps the first one's strip.
  EXPECT_EQ(Bytes(records[1].begin() + kAnimFrames, records[1].begin() + kParams),
            Bytes(records[0].begin() + kAnimFrames, records[0].begin() + kParams));
  // Guards the comparison above: if both strips gave the same frames, keeping the first one would
  // prove nothing.
  EXPECT_NE(Bytes(records[2].begin() + kAnimFrames, records[2].begin() + kParams),
            Bytes(records[0].begin() + kAnimFrames, records[0].begin() + kParams));
  // The later name wins, over the tail of the earlier one.
  EXPECT_EQ(static_cast<BYTE>(file[60]), 2);
  // The first script writes "Pibbles" and a zero, and the second then writes "Ab" and a zero over
  // its start, which leaves "bles" behind them. The length is passed explicitly because the text
  // contains zero bytes.
  EXPECT_EQ(file.substr(61, 8), std::string("Ab\0bles\0", 8));
}

// An empty script is read without complaint and fails only for want of pictures. Adding the three
// picture names is enough for a level, and its record then shows the default of each parameter and
// text.
TEST(Build, ScriptWithoutStatementsStillBuildsALevel) {
  Levels levels;
  levels.Script("empty.txt", "");
  RunResult run = levels.Build("empty.txt");
  EXPECT_EQ(run.status, 1);  // it names no bitmaps
  EXPECT_EQ(run.output,
            kBanner +
                "Scanning script...\r\nLoading 320x200x256 VGA mode...\r\n"
                "Error : Can't open the source bitmap file \n"
                "empty.txt: error: the script names no lookbmp picture\n" +
                NothingWritten("pack.86s", "the build stopped at level 1, \"empty.txt\""));
  levels.Script("plain.txt", kBitmaps);
  run = levels.Build("plain.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<Bytes> records = Records(levels.Output());
  ASSERT_EQ(records.size(), 1u);
  // Slots 18, 22 and 26 default to 255 and the other 33 slots to 0.
  for (int slot = 0; slot < 36; ++slot)
    EXPECT_EQ(records[0][kParams + slot], slot == 18 || slot == 22 || slot == 26 ? 255 : 0);
  // These are the 200 bytes of text that end the record; without a description or rating message
  // they must all be zero.
  for (int i = 5156; i < 5356; ++i) EXPECT_EQ(records[0][static_cast<std::size_t>(i)], 0);
  EXPECT_EQ(static_cast<BYTE>(levels.Output()[60]), 0);  // no name anywhere
}

// The output is the joined text of both streams, with "$DIR" standing for the real path of the
// scratch directory, which is known only once the test runs.
struct FailureCase {
  const char* name;
  std::string script;  // one.txt; two.txt is always a valid level
  std::string output;  // console after the banner
  int status;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedBuild : public testing::TestWithParam<FailureCase> {};

// Each case puts an earlier pack in place first. Whatever stops the build, that pack has to keep
// its content and no other file may appear.
TEST_P(FailedBuild, ReportsAndLeavesTheOutputAsItWas) {
  const FailureCase& c = GetParam();
  Levels levels;
  levels.Script("one.txt", c.script);
  // Gives a chain a second level that would build. The cases below fail before they could need it.
  levels.Script("two.txt", kBitmaps);
  WriteFile(levels.dir / "pack.86s", "an earlier pack");
  std::vector<std::string> before = levels.Files();
  RunResult run = levels.Build("one.txt");
  // The real path is needed because the program reports the directory it searched with links
  // resolved.
  EXPECT_EQ(run.output, kBanner + WithDirectory(c.output, RealDirectory(levels.dir.path())));
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(levels.Output(), "an earlier pack");
  EXPECT_EQ(levels.Files(), before);
}

const char kStuck[] =
    "Error parsing the script : We're stuck in a loop\r\n"
    "It's probably because you've entered illegal characters!\r\n";

// When the second script is at fault, the texts of level 1 appear first, as that level is built
// before the chain goes on. ChainNamesItself spells the name "./one.txt" while the command line
// says "one.txt", so a repeated script has to be recognized although the texts differ. In
// StuckReader "look" is read as a statement and warned about before the reader stops at the
// underscore in column 5, so the summary counts one warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedBuild,
    testing::Values(
        FailureCase{
            "MissingNextScript", std::string(kBitmaps) + "next = three.txt\n",
            kLevelTexts + "File not found : \"three.txt\"\n" +
                "one.txt:4:8: error: can't open the next script \"three.txt\" (looked for "
                "in $DIR): No such file or directory\n" +
                NothingWritten("pack.86s", "the script \"three.txt\" of level 2 can't be built"),
            1},
        FailureCase{"MissingBitmap", "lookbmp = nothere.bmp\n",
                    "Scanning script...\r\nLoading 320x200x256 VGA mode...\r\n"
                    "Error : Can't open the source bitmap file nothere.bmp\n"
                    "one.txt:1:11: error: can't open the lookbmp picture \"nothere.bmp\" (looked "
                    "for in $DIR): No such file or directory\n" +
                        NothingWritten("pack.86s", "the build stopped at level 1, \"one.txt\""),
                    1},
        FailureCase{"StuckReader", "look_bmp = x\n",
                    "Scanning script...\r\n"
                    "one.txt:1:1: warning: \"look_bmp\" is no keyword, so the statement has "
                    "no effect; did you mean \"lookbmp\"?\n" +
                        std::string(kStuck) + "Parser was trying to parse \"_bmp = x\"\r\n" +
                        "one.txt:1:5: error: the reader is stuck at \"_\": no statement can "
                        "start with it (keywords hold letters and digits only)\n" +
                        NothingWritten("pack.86s", "the build stopped at level 1, \"one.txt\"", 1),
                    1},
        FailureCase{
            "ChainNamesItself", std::string(kBitmaps) + "next = ./one.txt\n",
            kLevelTexts +
                "one.txt:4:8: error: the script \"./one.txt\" comes again in the chain, "
                "which would never end\n" +
                NothingWritten("pack.86s", "the script \"./one.txt\" of level 2 can't be built"),
            1},
        FailureCase{
            "NextIsTheOutput", std::string(kBitmaps) + "next = pack.86s\n",
            kLevelTexts + "one.txt:4:8: error: the script \"pack.86s\" is the output file\n" +
                NothingWritten("pack.86s", "the script \"pack.86s\" of level 2 can't be built"),
            1},
        FailureCase{"NameTooLong", "name = Pibblers1\n",
                    "Scanning script...\r\none.txt:1:8: error: the variable name \"Pibblers1\" "
                    "is too long (9 characters, at most 8)\n" +
                        NothingWritten("pack.86s", "the build stopped at level 1, \"one.txt\""),
                    1}),
    CaseName());

TEST(Build, FirstScriptMissingOrUnwritableOutput) {
  Levels levels;
  RunResult run = levels.Build("missing.txt");
  EXPECT_EQ(run.output,
            kBanner + "File not found : \"missing.txt\"\n" +
                "piblev: error: can't open the script \"missing.txt\" (looked for in " +
                RealDirectory(levels.dir.path()) + "): No such file or directory\n" +
                NothingWritten("pack.86s", "the script \"missing.txt\" of level 1 can't be built"));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(FileExists(levels.dir / "pack.86s"));
  EXPECT_EQ(levels.Files().size(), 4u);  // the bitmaps only

  // The script is missing here too, but the message is about the output and no banner comes before
  // it. The output is therefore tried first, before any script is opened.
  run = levels.Build("missing.txt", "no/such/dir/pack.86s");
  EXPECT_EQ(run.output,
            "File can't be created : no/such/dir/pack.86s\n"
            "Error : No such file or directory\n" +
                NothingWritten("no/such/dir/pack.86s", "it can't be created"));
  EXPECT_EQ(run.status, 1);
}

TEST(Build, ReplacesAnEarlierOutputOnlyWhenDone) {
  Levels levels;
  levels.Script("one.txt", kBitmaps);
  WriteFile(levels.dir / "pack.86s", "an earlier pack");
  // An uncommon mode, so that a new file with default permissions would not pass the check of the
  // mode below.
  chmod((levels.dir / "pack.86s").c_str(), 0640);
  RunResult run = levels.Build("one.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Records(levels.Output()).size(), 1u);
  struct stat info {};
  stat((levels.dir / "pack.86s").c_str(), &info);
  // The mask removes the file type bits and leaves the permissions, which the new pack must take
  // over from the file it replaces.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Four pictures, the script and the pack; a seventh entry would be a forgotten temporary file.
  EXPECT_EQ(levels.Files().size(), 6u);  // bitmaps, script, pack
}

// The confirmation reads back the file the build wrote. These change it as
// the confirmation starts, through the temporary output's descriptor, so that
// it finds something other than what was written, or can't read at all.
void FirstByteOneHigher(int descriptor) {
  // pread and pwrite take their own offset and leave the file position alone, so the builder's
  // next read starts where it would have started anyway.
  BYTE byte = 0;
  ASSERT_EQ(pread(descriptor, &byte, 1, kDataSectionOffset), 1);
  ++byte;
  ASSERT_EQ(pwrite(descriptor, &byte, 1, kDataSectionOffset), 1);
}
// With the length cut to zero, the confirmation meets the end of the file at once.
void NothingThere(int descriptor) { ASSERT_EQ(ftruncate(descriptor, 0), 0); }
// Puts a descriptor that can't be read under the number the builder already uses, so its next read
// fails with "Bad file descriptor". These functions return void because the ASSERT macros need
// that.
void WriteOnly(int descriptor) {
  int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  ASSERT_EQ(dup2(writeOnly, descriptor), descriptor);
  // The copy made by dup2 stays open under the builder's number, so the first descriptor is no
  // longer needed.
  close(writeOnly);
}

// The console of a build in this process: keeps what it is given and, once
// the confirmation has announced itself, runs `damage` on the output.
struct DamagingConsole {
  std::string text;
  // Set back to null after it has run, so it acts once and the caller can see that it did.
  void (*damage)(int descriptor);
};

// The write function of the stream made in BuildHere. As that stream is not buffered, this runs
// while the builder is printing, which lets it act between two steps of the build.
ssize_t KeepAndDamage(void* cookie, const char* bytes, std::size_t size) {
  auto* console = static_cast<DamagingConsole*>(cookie);
  console->text.append(bytes, size);
  const std::string confirming = "Confirming the checksum...\r\n";
  // Looks for the confirmation text at the very end of what has arrived so far. The size is
  // compared first, because the subtraction would wrap while the text is still shorter than that.
  if (console->damage && console->text.size() >= confirming.size() &&
      console->text.compare(console->text.size() - confirming.size(), confirming.size(),
                            confirming) == 0) {
    // Out is the builder's own output stream, so its descriptor leads to the temporary file and
    // not to the earlier pack.
    console->damage(fileno(Out));
    console->damage = nullptr;
  }
  // Reports all bytes as taken; a smaller number would count as a write error in the stream.
  return static_cast<ssize_t>(size);
}

// A whole build in this process, its output damaged by `damage` (if given)
// when the confirmation starts.
int BuildHere(Levels& levels, const std::string& output, void (*damage)(int),
              std::string* console) {
  // Full paths are used because this process does not run in the scratch directory. The "/" binds
  // tighter than "+", so each path is joined before it is added to the text.
  levels.Script("here.txt", "lookbmp = " + levels.dir / "look.bmp" +
                                "\nhardbmp = " + levels.dir / "hard.bmp" +
                                "\nanimbmp = " + levels.dir / "strip.bmp" + "\n");
  std::string program = "piblev", script = levels.dir / "here.txt", out = levels.dir / output;
  char* argv[] = {program.data(), script.data(), out.data(), nullptr};
  scripted::Reset();
  DamagingConsole kept{"", damage};
  // Only the write function is given, in second place after the read function; the builder does
  // nothing with its console but print to it.
  std::FILE* stream = fopencookie(&kept, "w", {nullptr, KeepAndDamage, nullptr, nullptr});
  std::setvbuf(stream, nullptr, _IONBF, 0);  // each text arrives before the next step
  // One stream serves for both, so the kept text holds the console texts and the diagnostics in
  // the order they were printed.
  Console = Diagnostics = stream;
  int status = RunBuilder(3, argv);
  // Cleared before the stream is closed, so that the globals do not point to a closed stream when
  // the next test starts.
  Console = Diagnostics = nullptr;
  std::fclose(stream);
  // Without this check, a changed confirmation text would leave the output undamaged and the
  // failure would be hard to explain. With no damage asked for, the pointer is null from the
  // start.
  EXPECT_EQ(kept.damage, nullptr) << "the output was not damaged";
  *console = kept.text;
  return status;
}

// The expected ending is a function because its numbers depend on the pack, which is known only
// after an undamaged build.
struct DamageCase {
  const char* name;
  void (*damage)(int descriptor);
  // What the build shows after its texts, given the data section's sum and
  // length and the output's name.
  std::string (*ending)(WORD sum, WORD length, const std::string& output);
};

// The message calls the sum read back from the file "expected" and the sum taken while writing
// "calculated", hence the order of the parameters.
std::string SumsDiffer(WORD readBack, WORD written, const std::string& output) {
  return "Checksum expected is " + std::to_string(readBack) + " and calculated " +
         std::to_string(written) + "\r\n" +
         NothingWritten(output, "the file read back does not hold the checksum written");
}

// An undamaged build first supplies the sum and length to expect. Each damaged build then uses the
// same script and pictures, so it would write the same data and its messages can be worked out
// from that sum.
TEST(Build, FailedConfirmationLeavesTheOutputAsItWas) {
  Levels levels;
  std::string console;
  ASSERT_EQ(BuildHere(levels, "sound.86s", nullptr, &console), 0) << console;
  const std::string sound = levels.Output("sound.86s");
  ASSERT_GT(sound.size(), 75u);
  // A 16-bit sum over the bytes from 55 up to the checksum, wrapping at 65536. The checksum itself
  // is left out by the "+ 2" in the loop.
  WORD sum = 0;
  for (std::size_t i = 55; i + 2 < sound.size(); ++i)
    sum = static_cast<WORD>(sum + static_cast<BYTE>(sound[i]));
  // The file ends with the sum, low byte first. Checking it here makes sure the expected messages
  // start from the value that the builder also found.
  ASSERT_EQ(static_cast<BYTE>(sound[sound.size() - 2]) | static_cast<BYTE>(sound.back()) << 8, sum);
  // The summed bytes number the file size less the 55 before them and the 2 of the checksum, so a
  // file of 1057 bytes gives 1000.
  const WORD length = static_cast<WORD>(sound.size() - 57);

  // One byte raised by one makes the sum s + 1. For the emptied file the expected sum is -n in 16
  // bits, as if each of the n bytes had read as -1, so a length of 1000 gives 64536. The
  // write-only file can't be read at all and gets another message without sums.
  for (const DamageCase& c :
       {DamageCase{"FirstByteOneHigher", FirstByteOneHigher,
                   [](WORD s, WORD, const std::string&output) {
                     return SumsDiffer(static_cast<WORD>(s + 1), s, output);
                   }},
        DamageCase{"NothingThere", NothingThere,
                   [](WORD s, WORD n, const std::string&output) {
                     return SumsDiffer(static_cast<WORD>(-n), s, output);
                   }},
        DamageCase{"WriteOnly", WriteOnly, [](WORD, WORD, const std::string&output) {
                     return "Error : Can't read \"" + output +
                            "\" back to confirm the checksum: Bad file descriptor\n" +
                            NothingWritten(output, "it can't be read back to confirm its checksum");
                   }}}) {
    SCOPED_TRACE(c.name);
    // Written anew for each kind of damage, so that a case does not depend on what the one before
    // it left.
    WriteFile(levels.dir / "pack.86s", "an earlier pack");
    std::vector<std::string> before = levels.Files();
    EXPECT_EQ(BuildHere(levels, "pack.86s", c.damage, &console), 1);
    // The final texts are complete even in a failed run, because the confirmation announces itself
    // before it reads.
    EXPECT_EQ(console,
              kBanner + kLevelTexts + kFinalTexts + c.ending(sum, length, levels.dir / "pack.86s"));
    EXPECT_EQ(levels.Output(), "an earlier pack");
    EXPECT_EQ(levels.Files(), before) << "no temporary file is left";
  }
}

TEST(Build, OutputThroughALinkReplacesTheFileItPointsTo) {
  Levels levels;
  levels.Script("one.txt", kBitmaps);
  ScratchDir elsewhere;
  WriteFile(elsewhere / "real.86s", "an earlier pack");
  // The link and the file it leads to lie in different directories, so replacing the file takes
  // more than putting a new one beside the link.
  ASSERT_EQ(symlink((elsewhere / "real.86s").c_str(), (levels.dir / "pack.86s").c_str()), 0);
  RunResult run = levels.Build("one.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  struct stat link {};
  // lstat looks at the link itself; stat would follow it and could not show whether the link was
  // replaced by a plain file.
  ASSERT_EQ(lstat((levels.dir / "pack.86s").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(Records(ReadFile(elsewhere / "real.86s")).size(), 1u);
}

// True once `child` holds its temporary output open: a descriptor that
// leads into `dir`, to a file without a name there yet.
bool HoldsTemporaryOutput(pid_t child, const std::string& dir) {
  // Linux lists the open descriptors of a process here as links to the files behind them.
  std::string fds = "/proc/" + std::to_string(child) + "/fd";
  for (const std::string& fd : ListDirectory(fds)) {
    char target[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    // The child goes on running while its descriptors are listed, so an entry may be gone by the
    // time it is read. Such an entry is skipped.
    if (length <= 0) continue;
    std::string path(target, static_cast<std::size_t>(length));
    // Two forms are accepted: a file without a name in the directory, which the system marks as
    // deleted, and one whose name starts with ".piblev-".
    if (path.rfind(dir + "/", 0) == 0 && (path.find(" (deleted)") != std::string::npos ||
                                          path.find("/.piblev-") != std::string::npos))
      return true;
  }
  return false;
}

// However a build is ended, even by SIGKILL, it leaves no file behind and
// the earlier output as it was.
class InterruptedBuild : public testing::TestWithParam<int> {};

// Holds a build at a known point, with its temporary output open and its script not yet readable,
// then sends the signal. The directory and the earlier pack must look just as they did before the
// start.
TEST_P(InterruptedBuild, LeavesNothingBehind) {
  Levels levels;
  WriteFile(levels.dir / "pack.86s", "an earlier pack");
  // The script is a pipe that is held open but gets no byte, so the build waits on it.
  ASSERT_EQ(mkfifo((levels.dir / "waits.txt").c_str(), 0600), 0);
  // Opening the pipe for reading and writing does not block on Linux. It also keeps a writer
  // present, so the child can open the script but waits for its first byte instead of seeing the
  // end of the file.
  int writer = open((levels.dir / "waits.txt").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::vector<std::string> before = levels.Files();
  pid_t child = fork();
  if (child == 0) {
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers it
    // has copied from the test process.
    if (chdir(levels.dir.path().c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(PIBLEV_BINARY, PIBLEV_BINARY, "waits.txt", "pack.86s", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Polls for up to 3000 * 10 ms = 30 seconds. Sending the signal earlier could hit the child
  // before it has any temporary file, and the test would then pass without showing anything.
  for (int i = 0; i < 3000 && !HoldsTemporaryOutput(child, levels.dir.path()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(HoldsTemporaryOutput(child, levels.dir.path()));
  kill(child, GetParam());
  int status = 0;
  waitpid(child, &status, 0);
  // The program has to die of the signal and not turn it into an exit status, so that a shell or
  // make can see that it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam())
      << "status " << status << (WIFEXITED(status) ? " (exited)" : "");
  close(writer);
  EXPECT_EQ(levels.Files(), before);
  EXPECT_EQ(levels.Output(), "an earlier pack");
}

// SIGKILL can't be caught, so that case passes only if nothing is left for the program to tidy up
// at the end.
INSTANTIATE_TEST_SUITE_P(Signals, InterruptedBuild, testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                           // Gives short names without the prefix, such as "INT" and "KILL", which
                           // are valid in test names.
                           return std::string(sigabbrev_np(info.param));
                         });

// Palette index of pixel (x, y) of a 4-bit BMP whose rows start at byte 118.
int BmpPixel(const std::string& bmp, int width, int height, int x, int y) {
  // Rows are stored from the bottom up with two pixels in a byte. In a picture of 256 by 52, pixel
  // (3,51) is in the first stored row at byte 118 + 1 = 119. No row padding is counted, so the
  // width must fill whole groups of four bytes, as 256 does with 128.
  std::size_t at = 118 + static_cast<std::size_t>((height - 1 - y) * width / 2 + x / 2);
  BYTE pair = static_cast<BYTE>(bmp[at]);
  // The left pixel of a pair is in the high four bits, so an odd x takes the low ones.
  return x % 2 ? pair & 15 : pair >> 4;
}

TEST(Build, ExampleChainCarriesItsPictures) {
  ScratchDir out;
  // Runs inside the examples directory, where the scripts find their pictures, but writes the pack
  // to the scratch directory and so adds nothing to the source tree.
  RunResult run = RunPiblev({"level1.txt", out / "examples.86s"}, SourcePath("examples"), "",
                            {.separateErrors = true});
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_EQ(run.output, kBanner + kLevelTexts + kLevelTexts + kLevelTexts + kFinalTexts);
  // The examples are written as scripts should be: not one warning.
  EXPECT_EQ(run.errors, Wrote(out / "examples.86s", ReadFile(out / "examples.86s"), 3));
  std::vector<Bytes> records = Records(ReadFile(out / "examples.86s"));
  ASSERT_EQ(records.size(), 3u);
  for (int level = 0; level < 3; ++level) {
    std::string prefix = SourcePath("examples/level" + std::to_string(level + 1));
    std::string look = ReadFile(prefix + "-look.bmp"), hard = ReadFile(prefix + "-hard.bmp");
    const Bytes& r = records[static_cast<std::size_t>(level)];
    for (int y = 0; y < 52; ++y)
      for (int x = 0; x < 256; ++x) {
        int shade = BmpPixel(look, 256, 52, x, y);
        // The leftmost of eight pixels is the highest bit. Pixel (10,1), for instance, is found in
        // byte 1 * 32 + 1 = 33 at bit 5.
        int bit = 7 - x % 8;
        std::size_t at = static_cast<std::size_t>(y * 32 + x / 8);
        // An ASSERT is used because a shifted picture would otherwise report thousands of wrong
        // pixels. The shift binds tighter than the "&", so the bit is moved down first and then
        // masked.
        ASSERT_EQ(r[kLookPlane1 + at] >> bit & 1, shade == 0 || shade == 8)
            << level << " " << x << "," << y;
        ASSERT_EQ(r[kLookPlane2 + at] >> bit & 1, shade == 0 || shade == 7)
            << level << " " << x << "," << y;
        ASSERT_EQ(r[kHardPlane + at] >> bit & 1, BmpPixel(hard, 256, 52, x, y) == 0);
      }
  }
}

}  // namespace

namespace {

// The console texts alone on standard output; what piblev adds on standard error.
TEST(Streams, StandardOutputHoldsOnlyTheConsoleTexts) {
  // Covers a build that succeeds and one that fails, since the two streams are easiest to mix up
  // when an error is reported on both.
  Levels levels;
  levels.Script("one.txt", kBitmaps);
  levels.Script("broken.txt", "lookbmp = missing.bmp\n");
  RunResult built =
      RunPiblev({"one.txt", "pack.86s"}, levels.dir.path(), "", {.separateErrors = true});
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.output, kBanner + kLevelTexts + kFinalTexts);
  EXPECT_EQ(built.errors, Wrote("pack.86s", levels.Output(), 1));

  RunResult failed =
      RunPiblev({"broken.txt", "pack.86s"}, levels.dir.path(), "", {.separateErrors = true});
  EXPECT_EQ(failed.status, 1);
  // Standard output ends without a line feed here. In the joined output of the failure cases
  // above, a line feed does stand between this text and the diagnostic that follows it.
  EXPECT_EQ(failed.output, kBanner +
                               "Scanning script...\r\nLoading 320x200x256 VGA mode...\r\n"
                               "Error : Can't open the source bitmap file missing.bmp");
  EXPECT_EQ(failed.errors,
            "broken.txt:1:11: error: can't open the lookbmp picture \"missing.bmp\" (looked for "
            "in " +
                RealDirectory(levels.dir.path()) + "): No such file or directory\n" +
                NothingWritten("pack.86s", "the build stopped at level 1, \"broken.txt\""));
}

}  // namespace

namespace {

// What the terminal `terminal` shows until `end` shows up (empty: until the
// program closes it).
std::string ShownUntil(int terminal, const std::string& end = "") {
  // Keeps what came in the same read as `end`, so the result can go on beyond it. A test can
  // therefore also check that something did not follow too early.
  std::string shown;
  char buffer[256];
  while (end.empty() || shown.find(end) == std::string::npos) {
    ssize_t got = read(terminal, buffer, sizeof buffer);
    // On Linux, reading from the terminal's controlling side fails once the program at the other
    // end has closed it, so an error ends the loop just as the end of a file would.
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  return shown;
}

// Waits until the key wait has set the terminal up (echo off) once its text
// is out; false when it never does.
bool WaitsForAKey(int terminal) {
  termios waiting{};
  // Polls for up to 300 * 10 ms = 3 seconds. The settings are read from the controlling side,
  // which sees the changes the program makes to its own terminal.
  for (int i = 0; i < 300; ++i) {
    tcgetattr(terminal, &waiting);
    if (!(waiting.c_lflag & ECHO)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// On a terminal a missing picture's reason comes before the key wait, with
// a line saying that a key goes on; the key ends the build.
TEST(KeyWait, SaysWhyAndThatAKeyGoesOnBeforeItWaits) {
  Levels levels;
  levels.Script("broken.txt", "lookbmp = missing.bmp\n");
  int terminal = -1;
  // The child gets the new terminal as its standard streams, and the parent keeps the controlling
  // side, through which it reads the screen and types keys.
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The alarm stays set across execl, so it ends the piblev program itself and not just the code
    // before it.
    alarm(60);  // a program that never shows the prompt must not hang the test
    if (chdir(levels.dir.path().c_str()) != 0) _exit(126);
    execl(PIBLEV_BINARY, PIBLEV_BINARY, "broken.txt", "pack.86s", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The terminal shows each line end as CR LF.
  const std::string console = "Error : Can't open the source bitmap file missing.bmp\r\n";
  const std::string reason =
      "broken.txt:1:11: error: can't open the lookbmp picture \"missing.bmp\"";
  const std::string prompt = "piblev: press a key to go on\r\n";
  const std::string summary = "piblev: nothing written to \"pack.86s\"";
  std::string before = ShownUntil(terminal, prompt);
  // A text that was not found has the largest possible position. A missing console text or reason
  // therefore fails one of the two order checks below.
  const std::size_t consoleAt = before.find(console), reasonAt = before.find(reason),
                    promptAt = before.find(prompt);
  ASSERT_NE(promptAt, std::string::npos) << before;
  EXPECT_LT(consoleAt, reasonAt) << before;
  EXPECT_LT(reasonAt, promptAt) << before;
  EXPECT_EQ(before.find(summary), std::string::npos) << "the build went on without a key";
  // A key sent before echo is off would be shown on the terminal, and the output after it would no
  // longer start with the summary.
  ASSERT_TRUE(WaitsForAKey(terminal)) << "the key wait switches echo off";
  ASSERT_EQ(write(terminal, " ", 1), 1);
  // Reads until the program closes the terminal, so its remaining output is taken before the wait
  // for its end.
  const std::string after = ShownUntil(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The summary must come first after the key: the typed space is not echoed and the reason is not
  // repeated.
  EXPECT_EQ(after.find(summary), 0u) << after;
  close(terminal);
}

// Ctrl-C while piblev waits for a key after a missing picture: the terminal
// gets its echo and line editing back.
TEST(KeyWait, InterruptRestoresTheTerminal) {
  Levels levels;
  levels.Script("broken.txt", "lookbmp = missing.bmp\n");
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(levels.dir.path().c_str()) != 0) _exit(126);
    execl(PIBLEV_BINARY, PIBLEV_BINARY, "broken.txt", "pack.86s", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown = ShownUntil(terminal, "missing.bmp");
  ASSERT_NE(shown.find("Error : Can't open the source bitmap file missing.bmp"), std::string::npos)
      << shown;
  // The message alone is not enough, because the settings are changed after it. A signal sent too
  // early would find nothing to restore, and the test would prove nothing.
  ASSERT_TRUE(WaitsForAKey(terminal)) << "the key wait switches echo off";
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // Restoring the terminal must not swallow the signal: the program still has to end by SIGINT.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  termios after{};
  // The parent still holds its side of the terminal open, so the settings the program left behind
  // can be read after it has ended.
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ICANON);
  close(terminal);
}

}  // namespace
