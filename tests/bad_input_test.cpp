// Whole runs of piblev on hostile input: each ends with a message that says
// what is wrong and the expected status, never a crash or a hang, and leaves
// the output as it should be, with no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char kBitmaps[] = "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n";
// Not a pack in form, so IsPackFile can't mistake it for a new one.
const char kEarlierPack[] = "an earlier pack";
const char kDone[] = "Testing for valid decompression...\r\nConfirming the checksum...\r\n";
const char kStuck[] =
    "Error parsing the script : We're stuck in a loop\r\n"
    "It's probably because you've entered illegal characters!\r\n";
// Printed after kStuck; the token the parser held follows, then a quote and a line break.
const char kParsing[] = "Parser was trying to parse \"";

// Pictures with enough detail that every level's stream takes some room.
int LookPixel(int x, int y) { return (x * 7 + y * 13) % 5 == 0 ? 0 : ((x ^ y) % 3 ? 15 : 8); }
int HardPixel(int x, int y) { return (x + 2 * y) % 7 < 3 ? 0 : 15; }
int StripPixel(int x, int y) { return (x + y) % 3 == 0 ? 0 : 7; }

// How a name shows in a message: at most 60 characters, then "...".
std::string Shown(const std::string& name) {
  // A name of 60 characters shows whole; one of 61 shows 60 and three dots, 63 in all.
  return name.size() <= 60 ? name : name.substr(0, 60) + "...";
}

// The error line for a name too long, given where it stands.
std::string TooLong(const std::string& where, const char* what, const std::string& name) {
  // The name is shortened but the count is of the whole name: for kName80 the line shows 60
  // characters and says 80.
  return where + ": error: the " + what + " \"" + Shown(name) + "\" is too long (" +
         std::to_string(name.size()) + " characters, at most 79)\n";
}

// 75 + 4 = 79 characters, the longest name accepted; one more letter in front makes the shortest
// one refused. Either side of the limit has its own case.
const std::string kName79 = std::string(75, 'n') + ".bmp";
const std::string kName80 = "n" + kName79;
const std::string kName4000 = std::string(3996, 'n') + ".bmp";
const std::string kScript79 = std::string(75, 's') + ".txt";

// A directory with a level's pictures and the scripts of a case.
struct Workspace {
  ScratchDir dir;
  // The names match kBitmaps, and the runs start in this directory, so the scripts can name the
  // pictures without a path.
  Workspace() {
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, LookPixel));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, HardPixel));
    WriteFile(dir / "strip.bmp", MakeBmp(72, 8, StripPixel));
  }
  void Write(const std::string& name, const std::string& text) { WriteFile(dir / name, text); }
  std::vector<std::string> Names(const std::string& where) const {
    return ListDirectory(dir / where);
  }
};

// What the run must leave under the output's name. Together with the status it tells a build that
// stopped from one that finished.
enum class Output {
  kKept,     // the earlier output file is as it was
  kWritten,  // a new pack file replaced it
  kAbsent,   // there was none and there is none
  kPipe,     // the named pipe it names is still there
};

// One run and what must come of it. Cases name the fields they set, and the rest keep the defaults
// below: the usual two arguments, no other user, no limits.
struct BadInput {
  const char* name;
  // Called once the pictures and the earlier pack are in place, so it may replace them or change
  // their modes.
  std::function<void(Workspace&)> setup;
  std::vector<std::string> args = {"one.txt", "pack.86s"};  // after the program name
  std::string message;                                      // what the console must show
  int status;
  Output output;
  bool unprivileged = false;  // run as a user whom permissions restrict
  long maxBytesRead = -1;     // when set, the run reads at most this much
  long fileSizeLimit = -1;    // when set, the largest file the run may write
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// For cases whose setup is the one script. The text is captured by value, since the function runs
// long after the argument is gone.
std::function<void(Workspace&)> Script(const std::string& text) {
  return [text](Workspace& w) { w.Write("one.txt", text); };
}

// A TI-86 file whose length agrees with its string length field.
bool IsPackFile(const std::string& file) {
  // The size comes first, so that bytes 71 and 72 exist when the length is read.
  if (file.size() < 75 || file.compare(0, 8, "**TI86**") != 0) return false;
  // Low byte first: 0x2C and 0x01 give 300, which fits a file of 375 bytes, 73 before the string
  // and 2 after it.
  std::size_t length = static_cast<BYTE>(file[71]) | static_cast<BYTE>(file[72]) << 8;
  return file.size() == length + 75;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A run's output without its last line, which must sum the build up.
std::string BeforeSummary(const std::string& output) {
  // Starting at size - 2 passes over the final line break and finds the one before the last line.
  // For "a\nb\n" it finds index 1, so "a\n" is returned; output of a single line gives an empty
  // string.
  std::size_t end = output.size() > 0 ? output.rfind('\n', output.size() - 2) : std::string::npos;
  std::size_t start = end == std::string::npos ? 0 : end + 1;
  // A wrong last line is reported here without ending the test, and the caller still gets the text
  // before it.
  EXPECT_EQ(output.compare(start, 8, "piblev: "), 0) << output.substr(start);
  return output.substr(0, start);
}

// A temporary output that has a name at all is a short hidden one.
void ExpectNoTemporaryFile(const std::vector<std::string>& names) {
  // rfind from position 0 can match at 0 only, which makes it a test for a prefix.
  for (const std::string& name : names)
    EXPECT_NE(name.rfind(".piblev-", 0), 0u) << "temporary file left behind: " << name;
}

class HostileRun : public testing::TestWithParam<BadInput> {};

TEST_P(HostileRun, SaysWhatIsWrongAndLeavesNothingHalfDone) {
  const BadInput& c = GetParam();
  if (c.unprivileged) umask(022);  // the other user reads what the case writes
  Workspace w;
  // Written before the setup, so that a case can restrict it or link to it.
  w.Write("pack.86s", kEarlierPack);
  c.setup(w);
  // The other user must be able to make files here; otherwise this directory would cause the
  // refusal, and not what the case set up.
  if (c.unprivileged) chmod(w.dir.path().c_str(), 0777);
  const std::vector<std::string>& args = c.args;
  // The run starts in the workspace, which is why the cases use bare names and the messages show
  // them.
  RunResult run = RunPiblev(args, w.dir.path(), "",
                            {.unprivileged = c.unprivileged, .fileSizeLimit = c.fileSizeLimit});
  // Some systems don't let root give up its rights; the case would then prove nothing.
  if (run.status == kCannotDropPrivileges) GTEST_SKIP() << "root can't run as nobody here";

  EXPECT_EQ(run.status, c.status);
  std::string message = c.message;  // "$DIR" stands for the directory the case runs in
  for (std::size_t at; (at = message.find("$DIR")) != std::string::npos;)
    message.replace(at, 4, RealDirectory(w.dir.path()));
  // The message may stand anywhere in the output. The texts are cut in a failure because some hold
  // thousands of characters.
  EXPECT_NE(run.output.find(message), std::string::npos)
      << "expected: " << message.substr(0, 300) << "\nshown: " << run.output.substr(0, 2000);

  const std::string output = args[1];
  switch (c.output) {
    case Output::kKept:
      EXPECT_EQ(ReadFile(w.dir / output), kEarlierPack);
      break;
    case Output::kWritten:
      EXPECT_TRUE(IsPackFile(ReadFile(w.dir / output)));
      break;
    case Output::kAbsent:  // an empty name names no file to look for
      if (!output.empty()) {
        EXPECT_FALSE(FileExists(w.dir / output));
      }
      break;
    case Output::kPipe: {
      struct stat info {};
      // stat and not a read, because opening a pipe without a writer would wait. A build that
      // renamed its file into place would leave a regular file here.
      EXPECT_TRUE(stat((w.dir / output).c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
      break;
    }
  }
  // The temporary file would stand beside the output, so that directory is the one to search:
  // "shelf" for "shelf/pack.86s", "." for a bare name.
  std::size_t slash = output.rfind('/');
  std::string where = slash == std::string::npos ? "." : output.substr(0, slash);
  ExpectNoTemporaryFile(w.Names(where));
  if (c.maxBytesRead >= 0) {
    // A negative count would pass the upper bound unnoticed, so it has to fail here.
    EXPECT_GE(run.bytesRead, 0);
    EXPECT_LE(run.bytesRead, c.maxBytesRead);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRun,
    testing::Values(
        BadInput{.name = "EveryByteOnOneLine",
                 .setup =
                     [](Workspace& w) {
                       std::string bytes;
                       for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
                       w.Write("one.txt", kBitmaps + bytes + "\n");
                     },
                 .message = kStuck + (kParsing + std::string("\"\r\n")) +
                            "one.txt:4:1: error: the reader is stuck at the control character "
                            "0x00\n",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "TenMegabyteLine",
                 .setup = Script(kBitmaps + std::string(10'000'000, 'a') + "\n"),
                 .message = kDone,
                 .status = 0,
                 .output = Output::kWritten},
        BadInput{.name = "TenMegabyteLineOfFullStops",
                 .setup = Script(kBitmaps + std::string(10'000'000, '.') + "\n"),
                 .message = kStuck + (kParsing + std::string(254, '.')) + "\"\r\n",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "HundredThousandCharacterFileName",
                 .setup = Script("lookbmp = " + std::string(100'000, 'x') + "\n"),
                 .message = TooLong("one.txt:1:11", "lookbmp file name", std::string(100'000, 'x')),
                 .status = 1,
                 .output = Output::kKept},
        // A token keeps its first 255 characters; the keyword behind them is lost.
        BadInput{.name = "HundredThousandCharacterToken",
                 .setup = Script(kBitmaps + std::string(100'000, 'q') + "climber = 3\n"),
                 .message = kDone,
                 .status = 0,
                 .output = Output::kWritten},
        BadInput{.name = "BitmapNameOf79",
                 .setup =
                     [](Workspace& w) {
                       // The long name gets a real picture, so the build succeeds only if the
                       // whole name is kept and opened.
                       w.Write(kName79, ReadFile(w.dir / "look.bmp"));
                       w.Write("one.txt", "lookbmp = " + kName79 +
                                              "\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n");
                     },
                 .message = kDone,
                 .status = 0,
                 .output = Output::kWritten},
        BadInput{.name = "BitmapNameOf80",
                 .setup = Script("hardbmp = " + kName80 + "\n" + kBitmaps),
                 .message = TooLong("one.txt:1:11", "hardbmp file name", kName80),
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "BitmapNameOf4000",
                 .setup = Script(kBitmaps + ("lookbmp = " + kName4000) + "\n"),
                 .message = TooLong("one.txt:4:11", "lookbmp file name", kName4000),
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "NextNameOf80",
                 .setup = Script(kBitmaps + ("next = " + kName80) + "\n"),
                 .message = TooLong("one.txt:4:8", "next script name", kName80),
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "ScriptNameOf79",
                 .setup = [](Workspace& w) { w.Write(kScript79, kBitmaps); },
                 .args = {kScript79, "pack.86s"},
                 .message = kDone,
                 .status = 0,
                 .output = Output::kWritten},
        BadInput{.name = "ScriptNameOf80",
                 .setup = Script(kBitmaps),
                 .args = {"s" + kScript79, "pack.86s"},
                 .message = TooLong("piblev", "script name", "s" + kScript79),
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "ScriptNameOf4000",
                 .setup = Script(kBitmaps),
                 .args = {std::string(4000, 's'), "pack.86s"},
                 .message = TooLong("piblev", "script name", std::string(4000, 's')),
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "OutputNameOf4000",
                 .setup = Script(kBitmaps),
                 .args = {"one.txt", std::string(4000, 'o')},
                 .message = "File can't be created : " + std::string(4000, 'o') +
                            "\nError : File name too long\n",
                 .status = 1,
                 .output = Output::kAbsent},
        BadInput{.name = "EmptyOutputName",
                 .setup = Script(kBitmaps),
                 .args = {"one.txt", ""},
                 .message = "File can't be created : \nError : No such file or directory\n",
                 .status = 1,
                 .output = Output::kAbsent},
        BadInput{.name = "DirectoryAsScript",
                 .setup = [](Workspace& w) { mkdir((w.dir / "levels").c_str(), 0755); },
                 .args = {"levels", "pack.86s"},
                 .message = "File not found : \"levels\"\npiblev: error: can't open the script "
                            "\"levels\" (looked for in $DIR): Is a directory\n",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{
            .name = "DirectoryAsNextScript",
            .setup =
                [](Workspace& w) {
                  // The first level is whole, so it is compressed before the next script is
                  // opened, and the expected message begins there.
                  mkdir((w.dir / "levels").c_str(), 0755);
                  w.Write("one.txt", kBitmaps + std::string("next = levels\n"));
                },
            .message = "Compressing the data...\r\nFile not found : \"levels\"\n"
                       "one.txt:4:8: error: can't open the next script \"levels\" (looked for in "
                       "$DIR): Is a directory\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "DirectoryAsBitmap",
            .setup =
                [](Workspace& w) {
                  // On Linux a directory can be opened for reading and fails only when it is read,
                  // so the message must give that cause and not call the picture empty.
                  mkdir((w.dir / "pictures").c_str(), 0755);
                  w.Write("one.txt", kBitmaps + std::string("hardbmp = pictures\n"));
                },
            .message = "Error : Can't open the source bitmap file pictures\n"
                       "one.txt:4:11: error: can't open the hardbmp picture \"pictures\" (looked "
                       "for in $DIR): Is a directory\n",
            .status = 1,
            .output = Output::kKept},
        // Files that are no picture, or not one of the size needed, stop the
        // build before anything is written.
        BadInput{
            .name = "EmptyBitmap",
            .setup =
                [](Workspace& w) {
                  w.Write("empty.bmp", "");
                  w.Write("one.txt", kBitmaps + std::string("lookbmp = empty.bmp\n"));
                },
            .message =
                "one.txt:4:11: error: \"empty.bmp\": not a picture: the file is empty; piblev "
                "reads PNG and BMP pictures\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "OneByteBitmap",
            .setup =
                [](Workspace& w) {
                  // "B" is the first half of the BMP signature "BM", so the byte counts as a BMP
                  // cut short, not as text.
                  w.Write("one.bmp", "B");
                  w.Write("one.txt", kBitmaps + std::string("animbmp = one.bmp\n"));
                },
            .message =
                "one.txt:4:11: error: \"one.bmp\": not a picture: a BMP header cut off after 1 "
                "byte; piblev reads PNG and BMP pictures\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "BitmapHeaderCutShort",
            .setup =
                [](Workspace& w) {
                  // A BMP begins with a file header of 14 bytes and, in this form, an info header
                  // of 40, together 54. Cutting at 30 leaves the first whole and breaks off inside
                  // the second.
                  w.Write("cut.bmp", ReadFile(w.dir / "hard.bmp").substr(0, 30));
                  w.Write("one.txt", kBitmaps + std::string("hardbmp = cut.bmp\n"));
                },
            .message =
                "one.txt:4:11: error: \"cut.bmp\": not a picture: a BMP header cut off after 30 "
                "of its 54 bytes; piblev reads PNG and BMP pictures\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "TextAsPicture",
            .setup =
                [](Workspace& w) {
                  // The script names itself as the picture, so the text quoted in the message is
                  // its own first line.
                  w.Write("one.txt", kBitmaps + std::string("lookbmp = one.txt\n"));
                },
            .message =
                "one.txt:4:11: error: \"one.txt\": not a picture: text beginning \"lookbmp = "
                "look.bmp\"; piblev reads PNG and BMP pictures\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "PictureOfTheWrongSize",
            .setup =
                [](Workspace& w) {
                  // The height is right and the width isn't, so a check of the height alone would
                  // let it through.
                  w.Write("wide.bmp", MakeBmp(320, 52, HardPixel));
                  w.Write("one.txt", kBitmaps + std::string("hardbmp = wide.bmp\n"));
                },
            .message =
                "one.txt:4:11: error: \"wide.bmp\": this 4-bit BMP picture is 320 x 52 pixels, "
                "not the 256 x 52 needed\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "StripOfTheLookSize",
            .setup =
                [](Workspace& w) {
                  // A good picture in the wrong place: the size needed depends on the keyword, 72
                  // x 8 for animbmp and 256 x 52 for the other two.
                  w.Write("one.txt", kBitmaps + std::string("animbmp = look.bmp\n"));
                },
            .message =
                "one.txt:4:11: error: \"look.bmp\": this 4-bit BMP picture is 256 x 52 pixels, "
                "not the 72 x 8 needed\n",
            .status = 1,
            .output = Output::kKept},
        // A real picture followed by a 2 GB hole: the import reads its rows only.
        BadInput{
            .name = "BitmapOf2GigabytesSparse",
            .setup =
                [](Workspace& w) {
                  w.Write("big.bmp", ReadFile(w.dir / "look.bmp"));
                  // Extending with truncate adds a hole that takes no disk space. 2147483648 is
                  // 2^31, one more than a signed 32-bit size can hold.
                  EXPECT_EQ(truncate((w.dir / "big.bmp").c_str(), 2'147'483'648L), 0);
                  // The rows take 256 / 2 * 52 = 6656 bytes, far below the million the case
                  // allows, while reading the whole file would go far beyond it.
                  w.Write("one.txt", kBitmaps + std::string("lookbmp = big.bmp\n"));
                },
            .message = kDone,
            .status = 0,
            .output = Output::kWritten,
            .maxBytesRead = 1'000'000},
        // Nobody writes to these pipes: they read as empty files, without a wait.
        BadInput{.name = "NamedPipeAsScript",
                 .setup = [](Workspace& w) { mkfifo((w.dir / "pipe").c_str(), 0644); },
                 .args = {"pipe", "pack.86s"},
                 .message = "Scanning script...\r\nLoading 320x200x256 VGA mode...\r\n"
                            "Error : Can't open the source bitmap file ",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{
            .name = "NamedPipeAsBitmap",
            .setup =
                [](Workspace& w) {
                  // A plain open for reading would wait until somebody opens the pipe for writing,
                  // and the run would hang.
                  mkfifo((w.dir / "pipe").c_str(), 0644);
                  w.Write("one.txt", kBitmaps + std::string("lookbmp = pipe\n"));
                },
            .message =
                "one.txt:4:11: error: \"pipe\": not a picture: the file is empty; piblev reads "
                "PNG and BMP pictures\n",
            .status = 1,
            .output = Output::kKept},
        // A rename would put a plain file in the place of a device or a pipe.
        BadInput{
            .name = "OutputIsANamedPipe",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps);
                  mkfifo((w.dir / "pipe").c_str(), 0644);
                },
            .args = {"one.txt", "pipe"},
            .message = "File can't be created : pipe\nError : It is not a regular file, "
                       "which is all a pack can replace\n",
            .status = 1,
            .output = Output::kPipe},
        // The pack file outgrows the limit: the write fails, the build says why.
        BadInput{.name = "OutputOverTheFileSizeLimit",
                 .setup = Script(kBitmaps),
                 .message = "Testing for valid decompression...\r\n"
                            "Error : Can't write \"pack.86s\": File too large\n",
                 .status = 1,
                 .output = Output::kKept,
                 .fileSizeLimit = 1024},
        BadInput{
            .name = "OutputInReadOnlyDirectory",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps);
                  // Mode 0555 lets the other user enter and list the directory but not create a
                  // file in it. Root would pass over the mode, hence `unprivileged`.
                  mkdir((w.dir / "shelf").c_str(), 0555);
                },
            .args = {"one.txt", "shelf/pack.86s"},
            .message = "File can't be created : shelf/pack.86s\nError : Permission denied\n",
            .status = 1,
            .output = Output::kAbsent,
            .unprivileged = true},
        BadInput{
            .name = "ReadOnlyOutput",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps);
                  // The directory would allow a rename over this file, since that takes no right
                  // to the file itself. The build has to look at the file's own mode and respect
                  // it.
                  chmod((w.dir / "pack.86s").c_str(), 0444);
                },
            .message = "File can't be created : pack.86s\nError : Permission denied\n",
            .status = 1,
            .output = Output::kKept,
            .unprivileged = true},
        BadInput{.name = "ChainNamesItself",
                 .setup = Script(kBitmaps + std::string("next = one.txt\n")),
                 .message = "one.txt:4:8: error: the script \"one.txt\" comes again in the "
                            "chain, which would never end\n",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{
            .name = "ChainNamesAnEarlierScript",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps + std::string("next = two.txt\n"));
                  w.Write("two.txt", kBitmaps + std::string("next = three.txt\n"));
                  // "./one.txt" is another spelling of the first script, so comparing the names as
                  // text would miss the repeat.
                  w.Write("three.txt", kBitmaps + std::string("next = ./one.txt\n"));
                },
            .message = "three.txt:4:8: error: the script \"./one.txt\" comes again in the "
                       "chain, which would never end\n",
            .status = 1,
            .output = Output::kKept},
        // Past the first few scripts the chain is remembered in another table.
        BadInput{
            .name = "ChainComesBackAfterManyScripts",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps + std::string("next = s2.txt\n"));
                  // Writes s2 to s11, each naming the next; with one.txt and s12 the chain has 12
                  // scripts.
                  for (int i = 2; i < 12; ++i)
                    w.Write("s" + std::to_string(i) + ".txt",
                            std::string(kBitmaps) + "next = s" + std::to_string(i + 1) + ".txt\n");
                  // The way back leads to s10, the tenth script of the chain, not to the first: a
                  // late entry has to be remembered as well.
                  w.Write("s12.txt", kBitmaps + std::string("next = s10.txt\n"));
                },
            .message = "s12.txt:4:8: error: the script \"s10.txt\" comes again in the "
                       "chain, which would never end\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{
            .name = "ChainComesBackThroughALink",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps + std::string("next = two.txt\n"));
                  w.Write("two.txt", kBitmaps + std::string("next = again.txt\n"));
                  // again.txt is a link to one.txt, so nothing in the names shows the repeat; the
                  // files behind them must be compared.
                  EXPECT_EQ(symlink("one.txt", (w.dir / "again.txt").c_str()), 0);
                },
            .message = "two.txt:4:8: error: the script \"again.txt\" comes again in the "
                       "chain, which would never end\n",
            .status = 1,
            .output = Output::kKept},
        BadInput{.name = "NextNamesTheOutput",
                 .setup = Script(kBitmaps + std::string("next = pack.86s\n")),
                 .message = "one.txt:4:8: error: the script \"pack.86s\" is the output file\n",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{
            .name = "NextNamesTheOutputThroughALink",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps + std::string("next = latest.86s\n"));
                  // Only following the link shows that the next script and the output are one
                  // file.
                  EXPECT_EQ(symlink("pack.86s", (w.dir / "latest.86s").c_str()), 0);
                },
            .message = "one.txt:4:8: error: the script \"latest.86s\" is the output file\n",
            .status = 1,
            .output = Output::kKept},
        // A script that names no picture says so, after the picture's own message.
        BadInput{.name = "ScriptNamesNoPictures",
                 .setup = Script(""),
                 .message = "Error : Can't open the source bitmap file \n"
                            "one.txt: error: the script names no lookbmp picture\n",
                 .status = 1,
                 .output = Output::kKept},
        BadInput{.name = "ScriptNamesNoStrip",
                 .setup = Script("lookbmp = look.bmp\nhardbmp = hard.bmp\n"),
                 .message = "Error : Can't open the source bitmap file \n"
                            "one.txt: error: the script names no animbmp picture, and no "
                            "earlier script of the chain did\n",
                 .status = 1,
                 .output = Output::kKept},
        // Any legal name can be the output: the temporary file needs no room in it.
        BadInput{.name = "OutputNameOf255",
                 .setup = Script(kBitmaps),
                 .args = {"one.txt", std::string(255, 'o')},
                 .message = kDone,
                 .status = 0,
                 .output = Output::kWritten},
        BadInput{
            .name = "WritableOutputInReadOnlyDirectory",
            .setup =
                [](Workspace& w) {
                  w.Write("one.txt", kBitmaps);
                  // Writable at first, because the pack must be created inside; the last chmod
                  // then closes the directory.
                  mkdir((w.dir / "shelf").c_str(), 0777);
                  w.Write("shelf/pack.86s", kEarlierPack);
                  // 0666 makes the file itself writable, so the directory alone is the obstacle
                  // and the message can say so.
                  chmod((w.dir / "shelf/pack.86s").c_str(), 0666);
                  chmod((w.dir / "shelf").c_str(), 0555);
                },
            .args = {"one.txt", "shelf/pack.86s"},
            .message = "File can't be created : shelf/pack.86s\nError : The file may be "
                       "written, but its directory can't: a pack is put in place as a new "
                       "file there\n",
            .status = 1,
            .output = Output::kKept,
            .unprivileged = true},
        BadInput{.name = "FirstScriptIsTheOutput",
                 .setup = Script(kBitmaps),
                 .args = {"pack.86s", "pack.86s"},
                 .message = "piblev: error: the script \"pack.86s\" is the output file\n",
                 .status = 1,
                 .output = Output::kKept}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Each byte value alone on a line: what can begin a statement or a comment
// passes; anything else stops the build, and the message shows the byte.
TEST(HostileScript, EveryByteValueAloneOnALine) {
  // One workspace serves all 256 runs, so the script and the earlier pack are written anew in each
  // round.
  Workspace w;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const char c = static_cast<char>(b);
    // Where char is signed, bytes from 0x80 up are negative here and fall outside the three
    // ranges, as they should.
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    const bool passes = token || blank || c == ';' || c == '=';
    // A round that passed has replaced it, so it must be put back for the next.
    w.Write("pack.86s", kEarlierPack);
    // The string is built by count because a C string would end at the byte 0x00.
    w.Write("one.txt", kBitmaps + std::string(1, c) + "\n");
    RunResult run = RunPiblev({"one.txt", "pack.86s"}, w.dir.path());
    if (passes) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(EndsWith(BeforeSummary(run.output), kDone)) << run.output;
      EXPECT_TRUE(IsPackFile(ReadFile(w.dir / "pack.86s")));
      continue;
    }
    EXPECT_EQ(run.status, 1);
    // The byte where the reader stopped, named so that it shows.
    char hex[8];
    // Two digits with a leading zero, so 7 gives 0x07 and 255 gives 0xFF; five characters with the
    // terminator.
    std::snprintf(hex, sizeof hex, "0x%02X", b);
    const std::string at = "one.txt:4:1: error: the reader is stuck at ";
    const std::string cannot =
        ": no statement can start with it (keywords hold letters and digits only)\n";
    std::string stuck;
    // A control character shows as its code, as do the quote and bytes above 0x7F, the last two
    // with the extra sentence; printable ones show themselves. So 0x07 gives "the control
    // character 0x07", 0x22 gives "the character 0x22", and an exclamation mark appears between
    // quotes.
    if (b < 0x20 || b == 0x7F)
      stuck = at + "the control character " + hex + "\n";
    else if (b == '"' || b > 0x7F)
      stuck = "\"\r\n" + at + "the character " + hex + cannot;
    else
      stuck = "\"\r\n" + at + "\"" + std::string(1, c) + "\"" + cannot;
    // The end is compared, so nothing but the summary may follow the message.
    EXPECT_TRUE(EndsWith(BeforeSummary(run.output), stuck)) << run.output;
    EXPECT_NE(run.output.find(kStuck), std::string::npos);
    EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
  }
  ExpectNoTemporaryFile(w.Names("."));
}

// Nobody reads the console any more: no text can be written, and the build
// must still end as it would, with the output as it should be.
TEST(HostileConsole, GoneConsoleLeavesNothingHalfDone) {
  Workspace w;
  w.Write("fails.txt", "lookbmp = missing.bmp\n");
  w.Write("builds.txt", kBitmaps);
  w.Write("pack.86s", kEarlierPack);
  // The failing run goes first, while pack.86s still holds the earlier text it must keep. With no
  // console, the status and the file are what is left to judge by.
  RunResult failed = RunPiblev({"fails.txt", "pack.86s"}, w.dir.path(), "", {.consoleGone = true});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
  RunResult built = RunPiblev({"builds.txt", "pack.86s"}, w.dir.path(), "", {.consoleGone = true});
  EXPECT_EQ(built.status, 0);
  EXPECT_TRUE(IsPackFile(ReadFile(w.dir / "pack.86s")));
  ExpectNoTemporaryFile(w.Names("."));
}

#if defined(__linux__)
// A script that fails to read is not a script that ends there: the build says
// so and keeps the earlier pack (its own memory file gives the reader EIO).
TEST(HostileScript, AReadErrorStopsTheBuild) {
  Workspace w;
  w.Write("pack.86s", kEarlierPack);
  RunResult run = RunPiblev({"/proc/self/mem", "pack.86s"}, w.dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("/proc/self/mem:1:1: error: the script can't be read on from here: "
                            "Input/output error\n"),
            std::string::npos)
      << run.output;
  // An empty script would bring this complaint, so its absence shows that the error was not taken
  // for the end of the file.
  EXPECT_EQ(run.output.find("names no lookbmp picture"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
  ExpectNoTemporaryFile(w.Names("."));
}

// Nor is a picture that fails to read an empty or short one.
TEST(HostilePicture, AReadErrorStopsTheBuild) {
  Workspace w;
  w.Write("one.txt", "lookbmp = look.bmp\nhardbmp = /proc/self/mem\nanimbmp = strip.bmp\n");
  w.Write("pack.86s", kEarlierPack);
  RunResult run = RunPiblev({"one.txt", "pack.86s"}, w.dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("one.txt:2:11: error: \"/proc/self/mem\": can't be read: "
                            "Input/output error\n"),
            std::string::npos)
      << run.output;
  // The word belongs to the message for an empty picture, which this must not be taken for.
  EXPECT_EQ(run.output.find("empty"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
  ExpectNoTemporaryFile(w.Names("."));
}
#endif

// A chain of 600 equal levels outgrows the pack: the build stops at the first
// level whose stream does not fit, before writing anything.
TEST(HostileChain, SixHundredLevelsFillThePack) {
  Workspace w;
  // Built alone first, to measure how many bytes one such level takes in the pack.
  w.Write("level0.txt", kBitmaps);
  RunResult single = RunPiblev({"level0.txt", "single.86s"}, w.dir.path());
  ASSERT_EQ(single.status, 0) << single.output;
  // The file holds 75 bytes around the pack: magic, one stream, terminator.
  const long stream = static_cast<long>(ReadFile(w.dir / "single.86s").size()) - 75 - 3;
  ASSERT_GT(stream, 0);
  // With streams of 1000 bytes, 32764 / 1000 gives 32 levels that fit, and level 33 is the one
  // refused. The division rounds down because a part of a stream is no use.
  const long fitting = (32767 - 3) / stream;  // magic and terminator take 3 bytes
  // If all 600 fitted, the build would succeed and the test would check nothing.
  ASSERT_LT(fitting, 600) << "the levels are too small to fill the pack";

  // The levels use the pictures of level0.txt and differ from it in the `next` line at most, so
  // the size measured there holds for them too.
  for (int level = 1; level <= 600; ++level)
    w.Write("level" + std::to_string(level) + ".txt",
            kBitmaps + (level < 600 ? "next = level" + std::to_string(level + 1) + ".txt\n" : ""));
  w.Write("pack.86s", kEarlierPack);
  RunResult run = RunPiblev({"level1.txt", "pack.86s"}, w.dir.path());
  EXPECT_EQ(run.status, 1);
  std::string full = "Error : The pack is full: level " + std::to_string(fitting + 1) +
                     " does not fit in the 32767 bytes a pack can hold\n";
  // The refusal must follow straight after the compression of that level, with nothing but the
  // summary behind it.
  EXPECT_TRUE(EndsWith(BeforeSummary(run.output), "Compressing the data...\r\n" + full))
      << run.output.substr(run.output.size() > 500 ? run.output.size() - 500 : 0);
  EXPECT_EQ(ReadFile(w.dir / "pack.86s"), kEarlierPack);
  ExpectNoTemporaryFile(w.Names("."));
}

// None of the build's inputs can be its output: each picture is refused as
// the output, by name or through a link, before it is read or anything is
// written, and it stays as it was.
TEST(HostileOutput, APictureIsNeverTheOutput) {
  for (const char* picture : {"look.bmp", "hard.bmp", "strip.bmp", "link.bmp"}) {
    SCOPED_TRACE(picture);
    // A new workspace for each name, so a picture overwritten in one round can't spoil the next.
    Workspace w;
    w.Write("one.txt", kBitmaps);
    ASSERT_EQ(symlink("strip.bmp", (w.dir / "link.bmp").c_str()), 0);
    // Read through the link for link.bmp, so it is the strip's bytes that must not change.
    const std::string before = ReadFile(w.dir / picture);
    RunResult run = RunPiblev({"one.txt", picture}, w.dir.path());
    EXPECT_EQ(run.status, 1);
    // The message names the picture as the script does, and the script doesn't mention link.bmp.
    const std::string shown = std::string(picture) == "link.bmp" ? "strip.bmp" : picture;
    // The line of kBitmaps that names it.
    const std::string line = shown == "look.bmp" ? "1" : shown == "hard.bmp" ? "2" : "3";
    EXPECT_NE(run.output.find("one.txt:" + line + ":11: error: the picture \"" + shown +
                              "\" is the output file\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFile(w.dir / picture), before);
    ExpectNoTemporaryFile(w.Names("."));
  }
}

// A link named as the output is written through, even when it leads to no
// file yet; the link stays a link.
TEST(HostileOutput, ALinkLeadingNowhereGetsItsFile) {
  Workspace w;
  w.Write("one.txt", kBitmaps);
  // The link's target needs its directory, since the file is to be created there; the link's text
  // is read relative to the link's own place.
  mkdir((w.dir / "packs").c_str(), 0755);
  ASSERT_EQ(symlink("packs/new.86s", (w.dir / "latest.86s").c_str()), 0);
  RunResult run = RunPiblev({"one.txt", "latest.86s"}, w.dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and report the new file.
  ASSERT_EQ(lstat((w.dir / "latest.86s").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(IsPackFile(ReadFile(w.dir / "packs/new.86s")));
  // The temporary file belongs beside the real target, so packs is searched.
  ExpectNoTemporaryFile(w.Names("packs"));
}

// An output path as long as the system allows is written like any other.
TEST(HostileOutput, APathNearTheLimitIsWritten) {
  Workspace w;
  w.Write("one.txt", kBitmaps);
  std::string relative;
  // A path can hold 4095 characters; 80 are kept back for the file name of 64 and the separator.
  // With a workspace path of 20 characters the loop stops after 19 directories, 19 * 201 = 3819,
  // and the whole path has 20 + 1 + 3819 + 64 = 3904.
  while (relative.size() + 201 < 4095 - w.dir.path().size() - 80) {
    // A single name may hold 255 characters on common file systems, so the length has to come from
    // nesting, each directory made inside the one before.
    relative += std::string(200, 'd') + "/";
    ASSERT_EQ(mkdir((w.dir / relative).c_str(), 0755), 0);
  }
  const std::string output = w.dir / (relative + std::string(60, 'p') + ".86s");
  ASSERT_GT(output.size(), 3900u);
  RunResult run = RunPiblev({"one.txt", output}, w.dir.path());
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 500);
  EXPECT_TRUE(IsPackFile(ReadFile(output)));
}

// Root rebuilding another user's pack leaves it that user's.
TEST(HostileOutput, RebuildingKeepsTheOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Workspace w;
  w.Write("one.txt", kBitmaps);
  w.Write("pack.86s", kEarlierPack);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chown((w.dir / "pack.86s").c_str(), kNobody, kNobody), 0);
  // 0640 differs from what a new file usually gets, so a mode that was not carried over shows.
  ASSERT_EQ(chmod((w.dir / "pack.86s").c_str(), 0640), 0);
  // Run as root, the build makes a new file that would belong to root unless the owner were set
  // again.
  RunResult run = RunPiblev({"one.txt", "pack.86s"}, w.dir.path());
  EXPECT_EQ(run.status, 0) << run.output;
  struct stat info {};
  ASSERT_EQ(stat((w.dir / "pack.86s").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  // The mask drops the file type bits, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(IsPackFile(ReadFile(w.dir / "pack.86s")));
}

}  // namespace
