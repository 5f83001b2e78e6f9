// piblev --watch: build, wait for a script or picture of the chain to change,
// build again. Linux only: the waiting is inotify's.
#include "watch.h"

#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "driver.h"

namespace {

// The texts every build prints; a watch shows only what is out of the ordinary.
const char* const kProgressTexts[] = {
    "Scanning script...\r\n",         "Loading 320x200x256 VGA mode...\r\n",
    "Compressing the data...\r\n",    "Testing for valid decompression...\r\n",
    "Confirming the checksum...\r\n",
};
constexpr char kBanner[] = "PibblerZ level creator by ";

}  // namespace

void DropProgressTexts(std::string& text) {
  for (const char* progress : kProgressTexts)
    for (std::size_t at; (at = text.find(progress)) != std::string::npos;)
      text.erase(at, std::strlen(progress));
  for (std::size_t at; (at = text.find(kBanner)) != std::string::npos;) {
    std::size_t end = text.find("\n\n\r", at);
    text.erase(at, end == std::string::npos ? std::string::npos : end + 3 - at);
  }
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
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "diagnostics.h"
#include "piblev.h"
#include "script.h"
#include "stop.h"
#include "vga.h"

namespace {

namespace fs = std::filesystem;

// What one build read, recorded by its read step: each level's script, the
// pictures it names and the next script (which may not exist yet).
struct Reading {
  std::string firstScript;         // as the command line names it
  std::vector<std::string> files;  // absolute names
  char next[kFileNameSize];        // the last level's next script
  int levels = 0;
  std::string directory;  // where the build worked (-C)
};
Reading Read;

void Remember(const char* name) {
  if (!name[0]) return;
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return;
  std::string absolute = path.lexically_normal().string();
  if (std::find(Read.files.begin(), Read.files.end(), absolute) == Read.files.end())
    Read.files.push_back(absolute);
}

// The read step of a watched build: the level as piblev reads it, never a
// window, and a note of every file it reads.
BYTE ReadForWatch() {
  if (Read.levels == 0) {
    std::error_code error;
    Read.directory = fs::current_path(error).string();
  }
  Remember(Read.levels == 0 ? Read.firstScript.c_str() : Read.next);
  BYTE generate = Process();
  Remember(Look);
  Remember(Hard);
  Remember(Wave);
  Remember(Next);
  std::memcpy(Read.next, Next, sizeof Read.next);
  ++Read.levels;
  if (Stopped()) return 0;
  vga_setmode(kTextMode);
  if (generate) {
    ScriptLocation where = InScript(GenerateStatement());
    ReportAt(&where, Severity::kNote,
             "--watch picks no positions: the level is built with the positions its script "
             "gives");
  }
  return generate;
}

const LevelSteps kWatchSteps = {ReadForWatch, nullptr};

struct WatchLine {
  std::vector<char*> build;  // the command line of each build
  const char* render = nullptr;
  const char* script = nullptr;
  const char* output = nullptr;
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
  const char* names[2] = {};
  int count = 0;
  bool optionsEnd = false;
  for (int i = 1; i < ArgCount; ++i) {
    const char* arg = Args[i];
    bool option = !optionsEnd && arg[0] == '-' && arg[1] != '\0';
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
    } else if (!option && count < 2) {
      names[count++] = arg;
    }
  }
  line->build.push_back(nullptr);
  if (count < 2) return WatchUsage(program, "--watch needs a script and an output file");
  line->script = names[0];
  line->output = names[1];
  return -1;
}

// Console output of a build, caught, to be handed on without the progress texts.
class CaughtConsole {
 public:
  CaughtConsole() : file_(std::tmpfile()) {
    if (file_) Console = Diagnostics = file_;
  }
  ~CaughtConsole() {
    Console = Diagnostics = nullptr;
    if (file_) std::fclose(file_);
  }
  CaughtConsole(const CaughtConsole&) = delete;
  CaughtConsole& operator=(const CaughtConsole&) = delete;

  /// Hands on what the build printed, each line on standard error, but its
  /// progress texts and its closing summary, which is returned without its
  /// "piblev: " to go into the watch's own line.
  std::string HandOn() {
    Console = Diagnostics = nullptr;
    if (!file_) return "";
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
      text.append(chunk, got);
    DropProgressTexts(text);
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\r') continue;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
    }
    std::string summary;
    if (!lines.empty() && (lines.back().rfind("piblev: wrote ", 0) == 0 ||
                           lines.back().rfind("piblev: nothing written", 0) == 0)) {
      summary = lines.back().substr(std::strlen("piblev: "));
      lines.pop_back();
    }
    for (const std::string& kept : lines) std::fprintf(stderr, "%s\n", kept.c_str());
    std::fflush(stderr);
    return summary;
  }

 private:
  std::FILE* file_;
};

// One build; *summary gets its closing line without "piblev: ".
int Build(WatchLine& line, std::string* summary) {
  Reading previous = Read;
  Read = Reading{};
  Read.firstScript = line.script;
  int status;
  {
    vga_setkeywait(false);  // nobody sits at the keyboard of a watch
    CaughtConsole caught;
    status = RunBuilder(static_cast<int>(line.build.size() - 1), line.build.data(), &kWatchSteps);
    *summary = caught.HandOn();
  }
  // A build that found not even its first script watches what the last one read.
  if (Read.files.empty()) {
    previous.levels = Read.levels;
    Read = previous;
  }
  return status;
}

// pibpack beside piblev (installed), in the build tree, or on the PATH.
std::string FindPibpack() {
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    fs::path dir = fs::path(self).parent_path();
    for (const fs::path& candidate :
         {dir / "pibpack", dir / ".." / "tools" / "pibpack" / "pibpack"})
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "pibpack";
}

// Refreshes the sheets: pibpack render OUTPUT -o DIR --force, run where the
// build worked. False (reported) when it fails.
bool Render(const WatchLine& line) {
  static const std::string pibpack = FindPibpack();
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
    if (!Read.directory.empty() && chdir(Read.directory.c_str()) != 0) _exit(126);
    const char* args[] = {pibpack.c_str(), "render",  line.output, "-o",
                          line.render,     "--force", nullptr};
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
  bool Watch(const std::vector<std::string>& files) {
    files_ = files;
    std::vector<std::string> dirs;
    for (const std::string& file : files) {
      std::string dir = fs::path(file).parent_path().string();
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (std::find(dirs.begin(), dirs.end(), it->dir) == dirs.end()) {
        inotify_rm_watch(fd_, it->wd);
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
    constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                  IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    for (const std::string& dir : dirs) {
      if (std::any_of(watches_.begin(), watches_.end(),
                      [&](const Entry& e) { return e.dir == dir; }))
        continue;
      int wd = inotify_add_watch(fd_, dir.c_str(), kChanges | IN_ONLYDIR);
      if (wd >= 0) {
        watches_.push_back({wd, dir});
      } else if (std::find(unwatched_.begin(), unwatched_.end(), dir) == unwatched_.end()) {
        // Said once: a directory that is not there yet stays so for a while.
        unwatched_.push_back(dir);
        Report("piblev: warning: can't watch the directory \"%s\": %s\n", Shorten(dir.c_str()),
               std::strerror(errno));
      }
    }
    return !watches_.empty();
  }

  /// Reads the waiting events; the name of the first watched file they
  /// touch goes to *changed (left as it is when none does).
  void Drain(std::string* changed) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        // Events were lost: take it that anything changed.
        if (event->mask & IN_Q_OVERFLOW) {
          if (changed->empty() && !files_.empty()) *changed = files_.front();
          continue;
        }
        auto entry = std::find_if(watches_.begin(), watches_.end(),
                                  [&](const Entry& e) { return e.wd == event->wd; });
        if (entry == watches_.end()) continue;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The directory itself went: any of its files counts as changed.
          for (const std::string& file : files_)
            if (changed->empty() && fs::path(file).parent_path() == entry->dir) *changed = file;
          continue;
        }
        if (!event->len) continue;
        std::string file = (fs::path(entry->dir) / event->name).string();
        if (changed->empty() && std::find(files_.begin(), files_.end(), file) != files_.end())
          *changed = file;
      }
    }
  }

 private:
  struct Entry {
    int wd;
    std::string dir;
  };
  int fd_;
  std::vector<Entry> watches_;
  std::vector<std::string> files_;
  std::vector<std::string> unwatched_;
};

// How long the files must stay quiet before a build: an editor's save is a
// few writes and renames in a row.
constexpr int kQuietMilliseconds = 100;

}  // namespace

int RunWatch(int ArgCount, char** Args) {
  WatchLine line;
  int status = ReadWatchLine(ArgCount, Args, &line);
  if (status >= 0) return status;
  // Ctrl-C and SIGTERM wait until a build is done, then end the watch.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &ending, &previous);
  int signals = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
  Watcher watcher;
  if (signals < 0 || watcher.fd() < 0) {
    Report("piblev: error: can't watch files: %s\n", std::strerror(errno));
    if (signals >= 0) close(signals);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return 1;
  }
  status = 0;
  std::string changed;  // what made this build, empty for the first
  for (int build = 1;; ++build) {
    std::string summary;
    int built = Build(line, &summary);
    if (built == 2 || (build == 1 && Read.files.empty())) {
      status = built;  // a usage error, --help, or no first script to watch
      break;
    }
    if (!watcher.Watch(Read.files)) {
      status = 1;
      break;
    }
    // One line for the build: what made it, what became of the output (the
    // build's own summary), and what is watched.
    std::string text = "piblev: watch: ";
    if (!changed.empty()) text += fs::path(changed).filename().string() + " changed: ";
    const std::string output = "\"" + std::string(Shorten(line.output)) + "\"";
    if (built == 0) {
      text += summary.empty() ? "built " + output : summary;
      if (line.render)
        text += Render(line) ? "; sheets in \"" + std::string(Shorten(line.render)) + "\""
                             : "; the sheets were not refreshed";
    } else if (summary.empty()) {
      text += "the build failed, " + output + " stays as the last good build left it";
    } else {
      text += summary + "; it stays as the last good build left it";
    }
    const std::size_t files = Read.files.size();
    text +=
        "; watching " + std::to_string(files) + (files == 1 ? " file" : " files") + ", Ctrl-C ends";
    Report("%s\n", text.c_str());
    FlushConsole();
    // Wait for a change to a watched file, then for the files to be quiet.
    changed.clear();
    bool ending = false;
    for (int timeout = -1;;) {
      pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
      int ready = poll(fds, 2, changed.empty() ? -1 : timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents) {
        ending = true;
        break;
      }
      if (ready == 0) break;  // quiet after a change
      watcher.Drain(&changed);
      timeout = kQuietMilliseconds;
    }
    if (ending) break;
  }
  Report("piblev: watch ended\n");
  FlushConsole();
  // Taken here, the signal that ended the watch does not end the program too
  // when it is let through again.
  for (signalfd_siginfo info; read(signals, &info, sizeof info) == sizeof info;) {
  }
  close(signals);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return status;
}

#endif
