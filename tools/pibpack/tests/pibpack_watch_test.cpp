// piblev --watch: a running watch builds again when a picture or a script of
// its chain changes, keeps the last good pack after a broken edit, renders the
// sheets, follows its directories by name, waits for a script's writer, and
// costs no processor time while nothing changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "case_name.h"
#include "pack.h"
#include "pibpack_support.h"
#include "picture.h"

namespace {

// piblev running in the background, its standard error read line by line.
// This build's pibpack comes first on its PATH, where --render looks for it.
// Its standard input is empty, or with `terminal` a terminal nobody types at.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& dir, bool terminal = false) {
    if (terminal) {
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) return;
    }
    const std::string keys = terminal ? ptsname(terminal_) : "/dev/null";
    const char* path = std::getenv("PATH");
    const std::string searched = std::filesystem::path(PIBPACK_BINARY).parent_path().string() +
                                 (path ? ":" : "") + (path ? path : "");
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      alarm(300);  // a watch that the test forgot does not outlive it
      int empty = open("/dev/null", O_RDWR);
      int input = open(keys.c_str(), O_RDWR);
      dup2(input, STDIN_FILENO);
      dup2(empty, STDOUT_FILENO);
      dup2(ends[1], STDERR_FILENO);
      close(ends[0]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("PATH", searched.c_str(), 1);
      std::vector<std::string> copies(args);
      std::string program = PIBLEV_BINARY;
      std::vector<char*> argv{program.data()};
      for (std::string& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(ends[1]);
    err_ = ends[0];
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
    if (terminal_ >= 0) close(terminal_);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  /// Reads standard error until it holds `count` lines that contain `text`;
  /// false when a minute passes first (a hang guard, not a measurement).
  bool WaitFor(const std::string& text, int count = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count(text) < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{err_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      ssize_t got = read(err_, chunk, sizeof chunk);
      if (got <= 0) return false;
      text_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  /// Lines of standard error so far that contain `text`.
  int Count(const std::string& text) const {
    int count = 0;
    for (std::size_t at = 0; (at = text_.find(text, at)) != std::string::npos; at += text.size())
      ++count;
    return count;
  }

  /// Processor time used so far, user and system, in clock ticks.
  long Ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int n = 3; fields >> field && n <= 15; ++n)
      if (n >= 14) ticks += std::stol(field);
    return ticks;
  }

  /// The times it went to sleep so far: each wait for an event is one.
  long Sleeps() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    constexpr char kField[] = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
      if (line.rfind(kField, 0) == 0) return std::stol(line.substr(sizeof kField - 1));
    return -1;
  }

  /// Sends `signal` and waits for the end: the exit status, or 128 + signal.
  int Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    char chunk[4096];
    for (ssize_t got; (got = read(err_, chunk, sizeof chunk)) > 0;)
      text_.append(chunk, static_cast<std::size_t>(got));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& err() const { return text_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int terminal_ = -1;  // the terminal's other end, kept open while piblev runs
  std::string text_;
};

// Replaces a file as editors save: a new file renamed over the old one.
void Save(const std::string& path, const std::string& bytes) {
  WriteFile(path + ".saving", bytes);
  std::rename((path + ".saving").c_str(), path.c_str());
}

Record Level(const std::string& pack, int n) {
  LoadedPack loaded;
  std::string error;
  EXPECT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  return static_cast<int>(loaded.records.size()) > n ? loaded.records[n] : Record{};
}

TEST(Watch, BuildsAgainOnEachSaveKeepsTheLastGoodPackAndIdlesWithoutWork) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  const std::string first = std::string(kFixturePictures) + "climber = 1\nnext = b.txt\n";
  WriteFile(dir / "a.txt", first);
  // The second level asks for picking, which a watch never does.
  WriteFile(dir / "b.txt", std::string(kFixturePictures) + "generate\nclimber = 2\n");
  Background watch({"--watch", "a.txt", "out.86s", "--render", "sheets"}, dir.path());
  ASSERT_TRUE(watch.WaitFor("; sheets in \"sheets\"; watching 5 files, Ctrl-C ends\n"))
      << watch.err();
  EXPECT_EQ(watch.Count("piblev: watch: wrote \"out.86s\": 2 levels, "), 1) << watch.err();
  EXPECT_EQ(watch.Count("b.txt:4:1: note: --watch picks no positions"), 1) << watch.err();
  EXPECT_TRUE(FileExists(dir / "sheets/level02-sheet.png"));

  // Nothing changes: the watch waits without using the processor.
  long before = watch.Ticks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(watch.Ticks() - before, 2) << "clock ticks used in a second of waiting";

  // A picture: the look becomes black all over, in the pack and in the sheets.
  Save(dir / "look.bmp", MakeBmp(256, 52, [](int, int) { return 0; }));
  ASSERT_TRUE(watch.WaitFor("piblev: watch: look.bmp changed: wrote \"out.86s\": 2 levels"))
      << watch.err();
  EXPECT_EQ(LookPixel(Level(dir / "out.86s", 0), 5, 5), kBlack);
  Picture look;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "sheets/level01-look.png", &look, &error)) << error;
  EXPECT_TRUE(look.at(15, 15) == (Rgb{0, 0, 0}));

  // A script, written in place.
  WriteFile(dir / "b.txt", std::string(kFixturePictures) + "climber = 7\n");
  ASSERT_TRUE(watch.WaitFor("piblev: watch: b.txt changed: wrote")) << watch.err();
  EXPECT_EQ(Param(Level(dir / "out.86s", 1), 0), 7);
  const std::string good = ReadFile(dir / "out.86s");

  // A broken edit builds nothing and leaves the pack and the sheets alone.
  const std::string sheet = ReadFile(dir / "sheets/level02-sheet.png");
  Save(dir / "a.txt", first + "look_bmp = x\n");
  ASSERT_TRUE(watch.WaitFor("; it stays as the last good build left it; watching")) << watch.err();
  EXPECT_EQ(watch.Count("piblev: watch: a.txt changed: nothing written to \"out.86s\": "), 1)
      << watch.err();
  EXPECT_NE(watch.err().find("Error parsing the script : We're stuck in a loop\n"),
            std::string::npos)
      << watch.err();
  EXPECT_EQ(ReadFile(dir / "out.86s"), good);
  EXPECT_EQ(ReadFile(dir / "sheets/level02-sheet.png"), sheet);

  // The next script changes to one that is not there yet: the watch waits for it.
  Save(dir / "a.txt", std::string(kFixturePictures) + "climber = 1\nnext = c.txt\n");
  ASSERT_TRUE(watch.WaitFor("piblev: watch: a.txt changed: nothing written", 2)) << watch.err();
  WriteFile(dir / "c.txt", std::string(kFixturePictures) + "climber = 3\n");
  ASSERT_TRUE(watch.WaitFor("piblev: watch: c.txt changed: wrote \"out.86s\": 2 levels"))
      << watch.err();
  EXPECT_EQ(Param(Level(dir / "out.86s", 1), 0), 3);

  // Ctrl-C ends the watch, and nothing is left behind.
  EXPECT_EQ(watch.Stop(SIGINT), 0);
  EXPECT_NE(watch.err().find("piblev: watch ended\n"), std::string::npos) << watch.err();
  for (const std::string& name : ListDirectory(dir.path()))
    EXPECT_EQ(name.find(".piblev-"), std::string::npos) << name;
}

// After a save, the sheets of the levels that did not change are left as
// they were: only the changed level's sheet and the overview are written.
TEST(Watch, RedrawsOnlyTheSheetsThatChanged) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  WriteFile(dir / "a.txt", std::string(kFixturePictures) + "climber = 1\nnext = b.txt\n");
  WriteFile(dir / "b.txt", std::string(kFixturePictures) + "climber = 2\nnext = c.txt\n");
  WriteFile(dir / "c.txt", std::string(kFixturePictures) + "climber = 3\n");
  Background watch({"--watch", "a.txt", "out.86s", "--render", "sheets"}, dir.path());
  ASSERT_TRUE(watch.WaitFor("; sheets in \"sheets\"; watching")) << watch.err();
  const auto before = Inodes(dir / "sheets");
  ASSERT_EQ(before.size(), 13u);
  Save(dir / "b.txt",
       std::string(kFixturePictures) + "climber = 2\ndescription = Changed\nnext = c.txt\n");
  // The line comes when the sheets are done.
  ASSERT_TRUE(watch.WaitFor("b.txt changed: wrote \"out.86s\": 3 levels")) << watch.err();
  EXPECT_EQ(watch.Count("; sheets in \"sheets\"; watching"), 2) << watch.err();
  EXPECT_EQ(Replaced(before, Inodes(dir / "sheets")),
            (std::vector<std::string>{"level02-sheet.png", "overview.png"}));
  EXPECT_EQ(watch.Stop(SIGINT), 0);
}

// A picture that can't be opened makes piblev wait for a key when its input
// is a terminal; nobody sits at the keyboard of a watch.
TEST(Watch, AMissingPictureDoesNotWaitForAKeyOnATerminal) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  WriteFile(dir / "a.txt", "lookbmp = nothere.bmp\nhardbmp = hard.bmp\nanimbmp = anim.bmp\n");
  Background watch({"--watch", "a.txt", "out.86s"}, dir.path(), true);
  ASSERT_TRUE(watch.WaitFor("piblev: watch: nothing written to \"out.86s\": ")) << watch.err();
  EXPECT_EQ(watch.Count("Error : Can't open the source bitmap file nothere.bmp\n"), 1)
      << watch.err();
  EXPECT_EQ(watch.Stop(SIGINT), 0);
}

// How a directory of the watch is taken away and brought back, as a branch
// switch or a restore does it.
struct Away {
  const char* name;
  std::vector<std::string> args;  // the watch's command line, the output left out
  const char* from;               // where the watch is started: "levels" or the scratch directory
  const char* pictures;           // what the scripts' names of files in levels start with
  bool copy;                      // moved away and a copy put back; else removed and made again
  const char* gone;               // what the watch says once levels is gone
  bool once;                      // and says it only once
  friend void PrintTo(const Away& c, std::ostream* out) { *out << c.name; }
};

const Away kAways[] = {
    {"the scripts' directory removed and made again",
     {"--watch", "levels/a.txt"},
     "",
     "levels/",
     false,
     "File not found : \"levels/a.txt\"",
     false},
    {"the scripts' directory moved away and a copy put back",
     {"--watch", "levels/a.txt"},
     "",
     "levels/",
     true,
     "File not found : \"levels/a.txt\"",
     false},
    {"the working directory removed and made again",
     {"--watch", "a.txt"},
     "levels",
     "",
     false,
     "levels\": No such file or directory; waiting for it to come back; watching 4 files, Ctrl-C "
     "ends\n",
     true},
    {"-C's directory removed and made again",
     {"--watch", "-C", "levels", "a.txt"},
     "",
     "",
     false,
     "piblev: watch: can't work in the directory \"levels\": No such file or directory; waiting "
     "for it to come back; watching 4 files, Ctrl-C ends\n",
     true},
    {"-C's directory moved away and a copy put back",
     {"--watch", "-C", "levels", "a.txt"},
     "",
     "",
     true,
     "piblev: watch: can't work in the directory \"levels\": No such file or directory; waiting "
     "for it to come back; watching 4 files, Ctrl-C ends\n",
     true},
};

class WatchAway : public testing::TestWithParam<Away> {};

// The watch goes by names: what stands at them when they are back is built
// and watched, and the watch keeps waiting while they are gone.
TEST_P(WatchAway, BuildsWhatComesBackAndWatchesIt) {
  const Away& c = GetParam();
  namespace fs = std::filesystem;
  ScratchDir dir;
  const std::string levels = dir / "levels";
  const std::string out = RealDirectory(dir.path()) + "/out.86s";
  const std::string pictures = std::string("lookbmp = ") + c.pictures +
                               "look.bmp\nhardbmp = " + c.pictures +
                               "hard.bmp\nanimbmp = " + c.pictures + "anim.bmp\n";
  auto make = [&] {
    fs::create_directory(levels);
    WriteFixtureBitmaps(levels);
    WriteFile(levels + "/a.txt", pictures + "climber = 1\n");
  };
  make();
  std::vector<std::string> args(c.args);
  args.push_back(out);
  Background watch(args, c.from[0] ? dir / c.from : dir.path());
  ASSERT_TRUE(watch.WaitFor("piblev: watch: wrote \"" + out + "\": 1 level,")) << watch.err();

  if (c.copy)
    fs::rename(levels, dir / "away");
  else
    fs::remove_all(levels);
  ASSERT_TRUE(watch.WaitFor(c.gone)) << watch.err();
  // It waits for the directory as for any change, without waking.
  long before = watch.Sleeps();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(watch.Sleeps() - before, 1) << "wakes in half a second of waiting";
  if (c.copy)
    fs::copy(dir / "away", levels, fs::copy_options::recursive);
  else
    make();
  ASSERT_TRUE(watch.WaitFor(" changed: wrote \"" + out + "\": 1 level,")) << watch.err();

  // An edit after it is watched like any other.
  WriteFile(levels + "/b.txt", pictures + "climber = 5\n");
  Save(levels + "/a.txt", pictures + "climber = 1\nnext = " + c.pictures + "b.txt\n");
  ASSERT_TRUE(watch.WaitFor("piblev: watch: a.txt changed: wrote \"" + out + "\": 2 levels,"))
      << watch.err();
  EXPECT_EQ(Param(Level(out, 1), 0), 5);
  EXPECT_EQ(watch.Stop(SIGINT), 0);
  if (c.once) {
    EXPECT_EQ(watch.Count(c.gone), 1) << watch.err();
  }
  EXPECT_EQ(watch.Count("can't watch"), 0) << watch.err();
}

INSTANTIATE_TEST_SUITE_P(Directories, WatchAway, testing::ValuesIn(kAways), CaseName());

TEST(Watch, FindsANextScriptInDirectoriesMadeAfterItStarted) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  WriteFile(dir / "a.txt", std::string(kFixturePictures) + "next = sub/deeper/b.txt\n");
  Background watch({"--watch", "a.txt", "out.86s"}, dir.path());
  ASSERT_TRUE(watch.WaitFor("piblev: watch: nothing written to \"out.86s\": ")) << watch.err();
  // Each directory as it comes brings the watch nearer to the script.
  fs::create_directory(dir / "sub");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fs::create_directory(dir / "sub/deeper");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  WriteFile(dir / "sub/deeper/b.txt", std::string(kFixturePictures) + "climber = 4\n");
  ASSERT_TRUE(watch.WaitFor("piblev: watch: b.txt changed: wrote \"out.86s\": 2 levels,"))
      << watch.err();
  EXPECT_EQ(Param(Level(dir / "out.86s", 1), 0), 4);
  EXPECT_EQ(watch.Stop(SIGINT), 0);
  EXPECT_EQ(watch.Count("can't watch"), 0) << watch.err();
}

// Writes `bytes` into `fd`, all of them.
void Put(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(Watch, BuildsAScriptOnceItsWriterClosedIt) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  const std::string script = dir / "a.txt";
  WriteFile(script, std::string(kFixturePictures) + "climber = 4\n");
  Background watch({"--watch", "a.txt", "out.86s"}, dir.path());
  ASSERT_TRUE(watch.WaitFor("piblev: watch: wrote \"out.86s\"")) << watch.err();

  // An editor removes the script, makes it again and pauses in the middle of
  // writing it: what it wrote so far is a script too, of 1 climber.
  ASSERT_EQ(unlink(script.c_str()), 0);
  int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  Put(fd, std::string(kFixturePictures) + "climber = 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Put(fd, "0\n");
  close(fd);
  ASSERT_TRUE(watch.WaitFor("piblev: watch: a.txt changed: wrote \"out.86s\"")) << watch.err();
  // Another change, to be sure no build of the half is still to come.
  Save(dir / "look.bmp", MakeBmp(256, 52, [](int, int) { return 0; }));
  ASSERT_TRUE(watch.WaitFor("piblev: watch: look.bmp changed: wrote")) << watch.err();
  EXPECT_EQ(watch.Count("a.txt changed"), 1) << watch.err();
  EXPECT_EQ(Param(Level(dir / "out.86s", 0), 0), 10);

  // A writer that keeps the script open does not stop the watch: the script
  // is built after a while, said so, and again when it is closed.
  fd = open(script.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Put(fd, std::string(kFixturePictures) + "climber = 6\n");
  ASSERT_TRUE(watch.WaitFor("piblev: watch: a.txt changed (still open for writing): wrote"))
      << watch.err();
  EXPECT_EQ(Param(Level(dir / "out.86s", 0), 0), 6);
  close(fd);
  ASSERT_TRUE(watch.WaitFor("piblev: watch: a.txt changed: wrote", 2)) << watch.err();
  EXPECT_EQ(watch.Stop(SIGINT), 0);
}

TEST(Watch, AFileWrittenAllTheTimeBesideTheScriptsDoesNotHoldTheBuildBack) {
  ScratchDir dir;
  WriteFixtureBitmaps(dir.path());
  WriteFile(dir / "a.txt", std::string(kFixturePictures) + "climber = 4\n");
  Background watch({"--watch", "a.txt", "out.86s"}, dir.path());
  ASSERT_TRUE(watch.WaitFor("piblev: watch: wrote \"out.86s\"")) << watch.err();
  // A log beside the scripts, written to more often than the watch waits for quiet.
  std::atomic<bool> done{false};
  std::thread log([&] {
    int fd = open((dir / "log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    while (fd >= 0 && !done) {
      if (write(fd, "x\n", 2) != 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) close(fd);
  });
  Save(dir / "a.txt", std::string(kFixturePictures) + "climber = 8\n");
  const bool built = watch.WaitFor("piblev: watch: a.txt changed: wrote \"out.86s\"");
  done = true;
  log.join();
  ASSERT_TRUE(built) << watch.err();
  EXPECT_EQ(Param(Level(dir / "out.86s", 0), 0), 8);
  EXPECT_EQ(watch.Stop(SIGINT), 0);
}

struct WatchUsage {
  const char* name;
  std::vector<std::string> args;
  const char* message;
  friend void PrintTo(const WatchUsage& c, std::ostream* out) { *out << c.name; }
};

const WatchUsage kWatchUsages[] = {
    {"no output", {"--watch", "a.txt"}, "--watch needs a script and an output file"},
    {"render without directory",
     {"--watch", "a.txt", "o.86s", "--render"},
     "--render needs a directory"},
    {"check", {"--watch", "--check", "a.txt", "o.86s"}, "--check writes none"},
};

class WatchCommandLine : public testing::TestWithParam<WatchUsage> {};

TEST_P(WatchCommandLine, IsAUsageError) {
  const WatchUsage& c = GetParam();
  ScratchDir dir;
  ProgramRun run = RunProgram(PIBLEV_BINARY, c.args, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Usage, WatchCommandLine, testing::ValuesIn(kWatchUsages), CaseName());

TEST(Watch, AFirstScriptThatIsNotThereEndsTheWatch) {
  ScratchDir dir;
  ProgramRun run = RunProgram(PIBLEV_BINARY, {"--watch", "gone.txt", "o.86s"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("File not found : \"gone.txt\""), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(dir / "o.86s"));
}

}  // namespace
