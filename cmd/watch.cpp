// piblev --watch: build, wait for a script or picture of the chain to change,
// build again. Linux only: the waiting is inotify's.
#include "watch.h"

#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "driver/driver.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUnpickedNote[] =
    "--watch picks no positions: the level is built with the positions its script gives";

// The lines of `text` without carriage returns, empty ones left out.
std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
    } else if (!line.empty()) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Notes the files a level of a watched build read.
void NoteLevel(void* context, const LevelReport& level) {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  static_cast<ChainFiles*>(context)->Add(level, error ? fs::path() : here);
}

}  // namespace

void ChainFiles::Add(const LevelReport& level, const fs::path& directory) {
  if (level.number == 1) directory_ = directory;
  for (const char* name : {level.script, level.look, level.hard, level.wave, level.next})
    Note(name, directory);
}

void ChainFiles::Note(const char* name, const fs::path& directory) {
  if (!name || !name[0]) return;
  fs::path file = (directory / name).lexically_normal();
  if (!file.is_absolute()) return;
  if (known_.insert(file).second) files_.push_back(std::move(file));
}

std::vector<fs::path> ChainFiles::Directories() const {
  std::vector<fs::path> directories;
  std::set<fs::path> seen;
  for (const fs::path& file : files_)
    if (seen.insert(file.parent_path()).second) directories.push_back(file.parent_path());
  return directories;
}

void BuildTexts::TakeText(void* context, TextKind kind, const char* text, std::size_t length) {
  // A watch shows only what is out of the ordinary.
  if (kind == TextKind::kProgress) return;
  static_cast<BuildTexts*>(context)->text_.append(text, length);
}

void BuildTexts::TakeSummary(void* context, TextKind, const char* text, std::size_t length) {
  static_cast<BuildTexts*>(context)->summaryText_.append(text, length);
}

std::vector<std::string> BuildTexts::Lines() const { return LinesOf(text_); }

std::string BuildTexts::Summary() const {
  std::vector<std::string> lines = LinesOf(summaryText_);
  if (lines.empty()) return "";
  std::string_view last = lines.back();
  constexpr std::string_view kProgram = "piblev: ";
  if (last.substr(0, kProgram.size()) == kProgram) last.remove_prefix(kProgram.size());
  return std::string(last);
}

int BuildForWatch(int ArgCount, char** Args, ChainFiles* files, BuildTexts* texts, bool* placed) {
  ResetBuildState();
  if (placed) *placed = false;
  ChainOptions options;
  SetConsoleSink(texts->texts());  // what the command line makes the builder say too
  int status = ReadCommandLine(ArgCount, Args, &options);
  SetConsoleSink(nullptr);
  if (status < 0) {
    options.pick = false;
    options.unpickedNote = kUnpickedNote;
    options.keyWait = false;  // nobody sits at the keyboard of a watch
    options.console = texts->texts();
    options.level = NoteLevel;
    options.context = files;
    ChainResult result;
    BuildChain(options, &result);
    if (placed) *placed = result.built || result.placed;
    SetConsoleSink(texts->summary());
    status = FinishBuild(options, result);
    SetConsoleSink(nullptr);
  }
  RestoreDirectory();
  return status;
}

bool WatchRequested(int ArgCount, char** Args) {
  for (int i = 1; i < ArgCount; ++i) {
    if (!std::strcmp(Args[i], "--")) return false;
    if (!std::strcmp(Args[i], "--watch")) return true;
  }
  return false;
}

#if !defined(__linux__)

int RunWatch(int, char**) {
  Report("piblev: error: --watch needs Linux (inotify)\n");
  return 2;
}

#else

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

// How long the files must stay quiet before a build: an editor's save is a
// few writes and renames in a row.
constexpr int kQuietMilliseconds = 100;
// How long a file written to and not closed must stay unchanged before it is
// built all the same: an editor may pause in the middle of a save, but a
// writer that keeps the file open must not stop the watch.
constexpr int kWritingMilliseconds = 2000;

// The watch's command line: its own options, and each build's.
struct WatchLine {
  std::vector<char*> build;  // the command line of each build, null-ended
  const char* render = nullptr;
  const char* output = nullptr;
  std::filesystem::path directory;  // where -C makes each build work, from the start
  std::string pibpack;              // the program that renders the sheets
};

int WatchUsage(const char* program, const char* why) {
  Report("piblev: error: %s\n", why);
  Report("Usage : %s --watch [--render DIR] [-C DIR] [--strict] <script filename> <output file>\n",
         program);
  FlushConsole();
  return 2;
}

// Splits the watch's own options from the build's. -1 when the watch can
// start, else the exit status.
int ReadWatchLine(int ArgCount, char** Args, WatchLine* line) {
  const char* program = ArgCount > 0 && Args[0] ? Args[0] : "piblev";
  line->build.push_back(Args[0]);
  int names = 0;
  bool optionsEnd = false;
  for (int i = 1; i < ArgCount; ++i) {
    const char* arg = Args[i];
    const bool option = !optionsEnd && arg[0] == '-' && arg[1] != '\0';
    if (option && !std::strcmp(arg, "--watch")) continue;
    if (option && !std::strcmp(arg, "--render")) {
      if (i + 1 == ArgCount) return WatchUsage(program, "--render needs a directory");
      line->render = Args[++i];
      continue;
    }
    if (option && !std::strcmp(arg, "--check"))
      return WatchUsage(program, "--watch writes the output after each build; --check writes none");
    line->build.push_back(Args[i]);
    if (option && !std::strcmp(arg, "-C") && i + 1 < ArgCount) {
      line->build.push_back(Args[++i]);
      line->directory /= Args[i];
    } else if (option && !std::strcmp(arg, "--")) {
      optionsEnd = true;
    } else if (!option && ++names == 2) {
      line->output = arg;
    }
  }
  line->build.push_back(nullptr);
  if (names < 2) return WatchUsage(program, "--watch needs a script and an output file");
  return -1;
}

// One build of the watched command line; its texts are handed on to
// standard error, each line on its own, but its progress texts and its
// closing summary, which goes to `summary`; what it read goes to `files`,
// whether a new pack is in place to `placed`.
// Returns the build's exit status.
int Build(WatchLine& line, ChainFiles* files, std::string* summary, bool* placed) {
  BuildTexts texts;
  const int status = BuildForWatch(static_cast<int>(line.build.size()) - 1, line.build.data(),
                                   files, &texts, placed);
  for (const std::string& text : texts.Lines()) std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  *summary = texts.Summary();
  return status;
}

// pibpack beside piblev (as installed), else the one on the PATH.
std::string FindPibpack() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = self.parent_path() / "pibpack";
    if (fs::is_regular_file(beside, error) && access(beside.c_str(), X_OK) == 0)
      return beside.string();
  }
  return "pibpack";  // execvp looks it up
}

// Refreshes the sheets: pibpack render OUTPUT -o DIR --force, run where the
// build worked. False (reported) when it fails.
bool Render(const WatchLine& line, const fs::path& directory) {
  const char* args[] = {line.pibpack.c_str(), "render",  line.output, "-o",
                        line.render,          "--force", nullptr};
  pid_t child = fork();
  if (child < 0) {
    Report("piblev: can't start pibpack to render the sheets: %s\n", std::strerror(errno));
    return false;
  }
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int empty = open("/dev/null", O_RDWR);
    dup2(empty, STDIN_FILENO);
    dup2(empty, STDOUT_FILENO);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execvp(args[0], const_cast<char* const*>(args));
    std::fprintf(stderr, "piblev: can't run %s to render the sheets: %s\n", args[0],
                 std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The end of a watch's line: what is watched.
std::string Watching(const ChainFiles& files) {
  const std::size_t count = files.files().size();
  return "; watching " + std::to_string(count) + (count == 1 ? " file" : " files") +
         ", Ctrl-C ends";
}

// What the events since the last build came to.
struct Pending {
  fs::path changed;            // the first watched file (or directory) they touched
  std::set<fs::path> writing;  // files seen written to and not closed since
  long noted = 0;              // changes noted: the quiet is timed from the last
};

// True when `file` is a regular file of one name: one just made to be
// written, not a link to a file that is there already.
bool JustMade(const fs::path& file) {
  struct stat info;
  return lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Watches the files by their names: the directories that hold them, or the
// nearest one above that is there while they are not, and the directories
// above, whose removal or move would take the files' names elsewhere.
class Watcher {
 public:
  Watcher() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Watcher() {
    if (fd_ >= 0) close(fd_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  int fd() const { return fd_; }

  /// Watches the files of `files` and the directory `work` (absolute; empty
  /// for none), and no others; a directory of theirs that changed since
  /// the last call goes to `pending`. False when nothing can be watched.
  bool Watch(const ChainFiles& files, const fs::path& work, Pending* pending) {
    files_ = &files;
    places_.clear();
    std::set<fs::path> seen;
    for (const fs::path& directory : files.Directories())
      if (seen.insert(directory).second) places_.push_back(directory);
    work_ = work;
    if (!work.empty() && seen.insert(work).second) places_.push_back(work);
    Arm(pending);
    return !watches_.empty();
  }

  /// Reads the waiting events into `pending`, and follows the directories
  /// that came or went.
  void Drain(Pending* pending) {
    alignas(inotify_event) char buffer[16384];
    bool moved = false;  // a watched directory came, went or was dropped
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        // Events were lost: take it that anything changed.
        if (event->mask & IN_Q_OVERFLOW) {
          moved = true;
          ++pending->noted;
          pending->writing.clear();
          if (pending->changed.empty() && !files_->files().empty())
            pending->changed = files_->files().front();
          continue;
        }
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The name no longer leads to the directory watched.
          if (Watches(event->wd)) moved = true;
          if (event->mask & IN_IGNORED)
            std::erase_if(watches_, [&](const Watched& w) { return w.wd == event->wd; });
          continue;
        }
        if (!event->len) continue;
        for (const Watched& watched : watches_) {
          if (watched.wd != event->wd) continue;
          fs::path name = watched.directory / event->name;
          if (awaited_.count(name)) moved = true;
          if (files_->Has(name)) Note(pending, name, event->mask);
        }
      }
    }
    if (moved) Arm(pending);
  }

 private:
  struct Watched {
    fs::path directory;  // by this name (a directory may be watched by two)
    int wd;
  };

  static constexpr uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF;
  static constexpr uint32_t kAppearing = IN_CREATE | IN_MOVED_TO | kSelf;
  static constexpr uint32_t kChanges = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                                       IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | kSelf;

  bool Watches(int wd) const {
    return std::any_of(watches_.begin(), watches_.end(),
                       [&](const Watched& w) { return w.wd == wd; });
  }

  // A change to a watched file: one written to is built once it is closed.
  static void Note(Pending* pending, const fs::path& file, uint32_t mask) {
    ++pending->noted;
    if (pending->changed.empty()) pending->changed = file;
    if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM))
      pending->writing.erase(file);
    else if ((mask & IN_MODIFY) || ((mask & IN_CREATE) && JustMade(file)))
      pending->writing.insert(file);
  }

  // The first watched file in `place`, one that is there when `there`.
  fs::path FirstIn(const fs::path& place, bool there) const {
    for (const fs::path& file : files_->files()) {
      std::error_code error;
      if (file.parent_path() == place && (!there || fs::exists(file, error))) return file;
    }
    return fs::path();
  }

  // Watches each place by its name as it is now, or the nearest directory
  // above it that is there; a place that came, went or is another directory
  // than before is noted in `pending`.
  void Arm(Pending* pending) {
    std::map<fs::path, int> before;
    before.swap(placed_);
    // A directory that goes between the look and the watch: look again.
    for (int tries = 0; tries < 8 && !ArmOnce(); ++tries) {
    }
    for (const fs::path& place : places_) {
      auto was = before.find(place);
      const int now = placed_.count(place) ? placed_[place] : -1;
      if (was == before.end() || was->second == now) continue;
      // A place that came back counts once a file of it is there too: a
      // build before would only fail as the last one did.
      const bool came = was->second < 0;
      fs::path file = FirstIn(place, came);
      if (file.empty() && place == work_) file = place;
      if (!came)
        std::erase_if(pending->writing,
                      [&](const fs::path& f) { return f.parent_path() == place; });
      if (file.empty()) continue;
      if (pending->changed.empty()) pending->changed = file;
      ++pending->noted;
    }
  }

  // One pass of Arm; false when a directory went meanwhile.
  bool ArmOnce() {
    std::map<fs::path, uint32_t> masks;
    awaited_.clear();
    for (const fs::path& place : places_) {
      fs::path at = place;
      std::error_code error;
      while (!fs::is_directory(at, error) && at.has_relative_path()) {
        awaited_.insert(at);
        at = at.parent_path();
      }
      masks[at] |= at == place ? kChanges : kAppearing;
      for (fs::path up = at.parent_path(); up.has_relative_path(); up = up.parent_path())
        masks[up] |= kSelf;
    }
    std::vector<Watched> watches;
    std::map<int, uint32_t> given;
    placed_.clear();
    bool whole = true;
    for (const auto& [directory, mask] : masks) {
      int wd = inotify_add_watch(fd_, directory.c_str(), mask | IN_ONLYDIR);
      if (wd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
          whole = false;
        } else if (mask != kSelf && unwatched_.insert(directory).second) {
          // Said once; a directory above watched only for its own move may stay unwatched.
          Report("piblev: warning: can't watch the directory \"%s\": %s\n",
                 Shorten(directory.c_str()), std::strerror(errno));
        }
        continue;
      }
      // A directory reached by two names keeps what both need.
      if (given.count(wd))
        inotify_add_watch(fd_, directory.c_str(), mask | IN_ONLYDIR | IN_MASK_ADD);
      given[wd] |= mask;
      watches.push_back({directory, wd});
      if (mask & IN_MODIFY) placed_[directory] = wd;
    }
    for (const fs::path& place : places_) placed_.emplace(place, -1);  // one that is not there
    for (const Watched& watched : watches_)
      if (!given.count(watched.wd)) inotify_rm_watch(fd_, watched.wd);
    watches_ = std::move(watches);
    return whole;
  }

  int fd_;
  std::vector<Watched> watches_;
  std::vector<fs::path> places_;    // the files' directories, and where the builds work
  fs::path work_;                   // where the builds work
  std::map<fs::path, int> placed_;  // each place's watch, -1 while it is not there
  std::set<fs::path> awaited_;      // names that bring a place nearer when they appear
  std::set<fs::path> unwatched_;
  const ChainFiles* files_ = nullptr;
};

// Ctrl-C, SIGTERM and SIGHUP held back while they are here, to be read from
// fd() when a build is done.
class EndingSignals {
 public:
  EndingSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &previous_);
    fd_ = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~EndingSignals() {
    if (fd_ >= 0) {
      // Taken here, the signal that ended the watch does not end the program
      // too when it is let through again.
      for (signalfd_siginfo info; read(fd_, &info, sizeof info) == sizeof info;) {
      }
      close(fd_);
    }
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;
  int fd() const { return fd_; }

 private:
  sigset_t previous_;
  int fd_ = -1;
};

// What made a build: the first file that changed, and one that is built
// though it was not closed after writing, if any. Empty for the first build.
std::string Cause(const Pending& pending) {
  if (pending.changed.empty()) return "";
  std::string text = pending.changed.filename().string() + " changed";
  if (pending.writing.count(pending.changed))
    text += " (still open for writing)";
  else if (!pending.writing.empty())
    text += " (" + pending.writing.begin()->filename().string() + " still open for writing)";
  return text;
}

// The line that tells of a build: what made it, what became of the output
// (the build's own summary), and what is watched.
std::string BuildLine(const WatchLine& line, const std::string& cause, int status, bool placed,
                      const std::string& summary, const ChainFiles& files) {
  std::string text = "piblev: watch: ";
  if (!cause.empty()) text += cause + ": ";
  text += summary;
  if (status != 0 && !placed) {
    text += "; it stays as the last good build left it";
  } else if (status == 0 && line.render) {
    if (Render(line, files.directory()))
      text += std::string("; sheets in \"") + Shorten(line.render) + "\"";
    else
      text += "; the sheets were not refreshed";
  }
  return text + Watching(files);
}

// Where the builds work, by name: the directory the watch was started in,
// or -C's from there.
class Workplace {
 public:
  explicit Workplace(const WatchLine& line) {
    std::error_code error;
    start_ = fs::current_path(error);
    if (error) start_.clear();
    if (line.directory.empty()) {
      directory_ = start_;
      shown_ = start_.string();
    } else {
      directory_ = line.directory.is_absolute() || start_.empty()
                       ? line.directory.lexically_normal()
                       : (start_ / line.directory).lexically_normal();
      shown_ = line.directory.string();
    }
    if (!directory_.is_absolute()) directory_.clear();
  }

  /// The absolute name of the directory the builds work in (empty when unknown).
  const fs::path& directory() const { return directory_; }
  const char* shown() const { return shown_.c_str(); }

  /// Goes back into the directory the watch was started in by its name:
  /// one removed and made again, or put back from elsewhere, is a new one.
  void Enter() const {
    struct stat named, here;
    if (start_.empty() || stat(start_.c_str(), &named) != 0 || stat(".", &here) != 0) return;
    if ((named.st_dev != here.st_dev || named.st_ino != here.st_ino) && chdir(start_.c_str()) != 0)
      errno = 0;
  }

  /// True when a build can work there; else `error` tells why.
  bool There(int* error) const {
    struct stat info;
    const fs::path& name = directory_.empty() ? fs::path(".") : directory_;
    if (stat(name.c_str(), &info) != 0) {
      *error = errno;
      return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      *error = ENOTDIR;
      return false;
    }
    if (access(name.c_str(), X_OK) != 0) {
      *error = errno;
      return false;
    }
    return true;
  }

 private:
  fs::path start_;
  fs::path directory_;
  std::string shown_;
};

// Builds, waits for a change, builds again, until a signal.
int Watch(WatchLine& line) {
  EndingSignals signals;
  Watcher watcher;
  if (signals.fd() < 0 || watcher.fd() < 0) {
    Report("piblev: error: can't watch files: %s\n", std::strerror(errno));
    return 1;
  }
  const Workplace place(line);
  int status = 0;
  ChainFiles watched;  // what the last build that found its first script read
  Pending pending;     // what made this build, nothing for the first
  bool first = true;
  bool away = false;  // the builds' directory was found gone, and that was said
  for (;;) {
    const std::string cause = Cause(pending);
    pending = Pending();
    int missing = 0;
    if (!first) place.Enter();
    if (!first && !place.There(&missing)) {
      // No build where there is nothing to build: said once, until it is back.
      if (!watcher.Watch(watched, place.directory(), &pending)) {
        status = 1;
        break;
      }
      if (!away)
        Report(
            "piblev: watch: can't work in the directory \"%s\": %s; waiting for it to "
            "come back%s\n",
            Shorten(place.shown()), std::strerror(missing), Watching(watched).c_str());
      away = true;
    } else {
      ChainFiles files;
      std::string summary;
      bool placed = false;  // a new pack is in place, though the build may have failed after
      const int built = Build(line, &files, &summary, &placed);
      // A build that found not even its first script watches what the last one read.
      if (!files.files().empty()) watched = std::move(files);
      if (first && (built == 2 || watched.files().empty())) {
        status = built;  // a usage error, --help, or no first script to watch
        break;
      }
      if (!watcher.Watch(watched, place.directory(), &pending)) {
        status = 1;
        break;
      }
      // The command line was right before: only -C's directory can be wrong now.
      if (built == 2) {
        if (!away)
          Report(
              "piblev: watch: can't work in the directory \"%s\"; waiting for it to "
              "come back%s\n",
              Shorten(place.shown()), Watching(watched).c_str());
        away = true;
      } else {
        away = false;
        Report("%s\n", BuildLine(line, cause, built, placed, summary, watched).c_str());
      }
    }
    FlushConsole();
    first = false;
    // Wait for a change to a watched file, then for the files to be quiet;
    // a file written to waits for its writer to close it, for a while. Other
    // files of the directories may change all the time: the quiet is timed
    // from the last change of a watched one.
    bool ending = false;
    auto last = std::chrono::steady_clock::now();
    long noted = pending.noted;
    for (;;) {
      int wait = -1;
      if (!pending.changed.empty()) {
        const long quiet = pending.writing.empty() ? kQuietMilliseconds : kWritingMilliseconds;
        const long passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - last)
                                .count();
        if (passed >= quiet) break;
        wait = static_cast<int>(quiet - passed);
      }
      pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
      int ready = poll(fds, 2, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents) {
        ending = true;
        break;
      }
      if (ready == 0) break;  // quiet after a change
      watcher.Drain(&pending);
      if (pending.noted != noted) {
        noted = pending.noted;
        last = std::chrono::steady_clock::now();
      }
    }
    if (ending) break;
  }
  Report("piblev: watch ended\n");
  FlushConsole();
  return status;
}

}  // namespace

int RunWatch(int ArgCount, char** Args) {
  WatchLine line;
  int status = ReadWatchLine(ArgCount, Args, &line);
  if (status >= 0) return status;
  if (line.render) line.pibpack = FindPibpack();
  return Watch(line);
}

#endif
