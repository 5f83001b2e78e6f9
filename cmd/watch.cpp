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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// How long the files must stay quiet before a build: an editor's save is a
// few writes and renames in a row.
constexpr int kQuietMilliseconds = 100;

// The watch's command line: its own options, and each build's.
struct WatchLine {
  std::vector<char*> build;  // the command line of each build, null-ended
  const char* render = nullptr;
  const char* output = nullptr;
  std::string pibpack;  // the program that renders the sheets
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

// The directories that hold the files, each watched once.
class Watcher {
 public:
  Watcher() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Watcher() {
    if (fd_ >= 0) close(fd_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  int fd() const { return fd_; }

  /// Watches the directories of `files`, and no others. False when none can be watched.
  bool Watch(const ChainFiles& files) {
    files_ = &files;
    const std::vector<fs::path> directories = files.Directories();
    const std::set<fs::path> wanted(directories.begin(), directories.end());
    std::erase_if(watches_, [&](const Watched& watched) {
      if (wanted.count(watched.directory)) return false;
      inotify_rm_watch(fd_, watched.wd);
      return true;
    });
    constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                  IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    for (const fs::path& directory : directories) {
      if (Find([&](const Watched& w) { return w.directory == directory; })) continue;
      int wd = inotify_add_watch(fd_, directory.c_str(), kChanges | IN_ONLYDIR);
      if (wd >= 0) {
        watches_.push_back({directory, wd});
      } else if (unwatched_.insert(directory).second) {
        // Said once: a directory that is not there yet stays so for a while.
        Report("piblev: warning: can't watch the directory \"%s\": %s\n",
               Shorten(directory.c_str()), std::strerror(errno));
      }
    }
    return !watches_.empty();
  }

  /// Reads the waiting events; the first watched file they touch goes to
  /// `changed` (left as it is when not empty, or when none does).
  void Drain(fs::path& changed) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if (!changed.empty()) continue;
        // Events were lost: take it that anything changed.
        if (event->mask & IN_Q_OVERFLOW) {
          if (!files_->files().empty()) changed = files_->files().front();
          continue;
        }
        const Watched* watched = Find([&](const Watched& w) { return w.wd == event->wd; });
        if (!watched) continue;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The directory itself went: any of its files counts as changed.
          for (const fs::path& file : files_->files()) {
            if (file.parent_path() == watched->directory) {
              changed = file;
              break;
            }
          }
          continue;
        }
        if (!event->len) continue;
        fs::path file = watched->directory / event->name;
        if (files_->Has(file)) changed = std::move(file);
      }
    }
  }

 private:
  struct Watched {
    fs::path directory;
    int wd;
  };

  template <class Match>
  const Watched* Find(Match match) const {
    auto found = std::find_if(watches_.begin(), watches_.end(), match);
    return found == watches_.end() ? nullptr : &*found;
  }

  int fd_;
  std::vector<Watched> watches_;  // in the order they were added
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

// The line that tells of a build: what made it, what became of the output
// (the build's own summary), and what is watched.
std::string BuildLine(const WatchLine& line, const fs::path& changed, int status, bool placed,
                      const std::string& summary, const ChainFiles& files) {
  std::string text = "piblev: watch: ";
  if (!changed.empty()) text += changed.filename().string() + " changed: ";
  text += summary;
  if (status != 0 && !placed) {
    text += "; it stays as the last good build left it";
  } else if (status == 0 && line.render) {
    if (Render(line, files.directory()))
      text += std::string("; sheets in \"") + Shorten(line.render) + "\"";
    else
      text += "; the sheets were not refreshed";
  }
  const std::size_t count = files.files().size();
  text += "; watching " + std::to_string(count) + (count == 1 ? " file" : " files");
  return text + ", Ctrl-C ends";
}

// Builds, waits for a change, builds again, until a signal.
int Watch(WatchLine& line) {
  EndingSignals signals;
  Watcher watcher;
  if (signals.fd() < 0 || watcher.fd() < 0) {
    Report("piblev: error: can't watch files: %s\n", std::strerror(errno));
    return 1;
  }
  int status = 0;
  ChainFiles watched;  // what the last build that found its first script read
  fs::path changed;    // what made this build, empty for the first
  for (;;) {
    ChainFiles files;
    std::string summary;
    bool placed = false;  // a new pack is in place, though the build may have failed after
    const int built = Build(line, &files, &summary, &placed);
    // A build that found not even its first script watches what the last one read.
    if (!files.files().empty()) watched = std::move(files);
    if (built == 2 || watched.files().empty()) {
      status = built;  // a usage error, --help, or no first script to watch
      break;
    }
    if (!watcher.Watch(watched)) {
      status = 1;
      break;
    }
    Report("%s\n", BuildLine(line, changed, built, placed, summary, watched).c_str());
    FlushConsole();
    // Wait for a change to a watched file, then for the files to be quiet.
    changed.clear();
    bool ending = false;
    for (;;) {
      pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
      int ready = poll(fds, 2, changed.empty() ? -1 : kQuietMilliseconds);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents) {
        ending = true;
        break;
      }
      if (ready == 0) break;  // quiet after a change
      watcher.Drain(changed);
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
