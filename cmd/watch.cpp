// piblev --watch: build, wait for a script or picture of the chain to change,
// build again. Linux only: the waiting is inotify's.
#include "watch.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "driver/driver.h"
#include "report/console.h"

namespace {

// The texts every build prints; a watch shows only what is out of the ordinary.
const char* const kProgressTexts[] = {
    "Scanning script...\r\n",         "Loading 320x200x256 VGA mode...\r\n",
    "Compressing the data...\r\n",    "Testing for valid decompression...\r\n",
    "Confirming the checksum...\r\n",
};
constexpr char kBanner[] = "PibblerZ level creator by ";

// Where `part` (`size` bytes) first stands in text[from, length), or length.
std::size_t Find(const char* text, std::size_t length, std::size_t from, const char* part,
                 std::size_t size) {
  for (std::size_t at = from; at + size <= length; ++at)
    if (std::memcmp(text + at, part, size) == 0) return at;
  return length;
}

}  // namespace

std::size_t DropProgressTexts(char* text, std::size_t length) {
  for (const char* progress : kProgressTexts) {
    const std::size_t size = std::strlen(progress);
    // After a cut, a new occurrence can only begin where it reaches the join.
    for (std::size_t at = 0; (at = Find(text, length, at, progress, size)) < length;) {
      std::memmove(text + at, text + at + size, length - at - size);
      length -= size;
      at = at >= size ? at - size + 1 : 0;
    }
  }
  const std::size_t banner = sizeof kBanner - 1;
  for (std::size_t at = 0; (at = Find(text, length, at, kBanner, banner)) < length;) {
    std::size_t end = Find(text, length, at, "\n\n\r", 3);
    end = end == length ? length : end + 3;
    std::memmove(text + at, text + end, length - end);
    length -= end - at;
    at = at >= banner ? at - banner + 1 : 0;
  }
  return length;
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

#include <cerrno>

#include "core/piblev.h"
#include "driver/chain.h"
#include "platform/platform.h"
#include "report/diagnostics.h"
#include "script/script.h"
#include "vga.h"

namespace {

// A list of names, each its own copy. The watch is no part of a build, and
// a chain may name thousands of files: these grow on the heap.
struct Names {
  char** items = nullptr;
  int count = 0;
  int room = 0;

  bool Has(const char* name) const {
    for (int i = 0; i < count; ++i)
      if (!std::strcmp(items[i], name)) return true;
    return false;
  }
  void Add(const char* name) {
    if (count == room) {
      int more = room ? 2 * room : 64;
      void* grown = std::realloc(items, sizeof(char*) * more);
      if (!grown) return;
      items = static_cast<char**>(grown);
      room = more;
    }
    if (char* copy = strdup(name)) items[count++] = copy;
  }
  void RemoveAt(int i) {
    std::free(items[i]);
    std::memmove(items + i, items + i + 1, sizeof(char*) * (count - i - 1));
    --count;
  }
  void Clear() {
    for (int i = 0; i < count; ++i) std::free(items[i]);
    count = 0;
  }
};

constexpr std::size_t kPathRoom = PATH_MAX + kFileNameSize + 2;

// `path` made absolute from the working directory (links not followed) and
// its "." and ".." taken out by name, as std::filesystem's absolute and
// lexically_normal do. False when the working directory can't be told.
bool AbsoluteName(const char* path, char* out, std::size_t room) {
  char joined[2 * kPathRoom];
  if (path[0] == '/') {
    std::snprintf(joined, sizeof joined, "%s", path);
  } else {
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return false;
    std::snprintf(joined, sizeof joined, "%s%s%s", here,
                  here[std::strlen(here) - 1] == '/' ? "" : "/", path);
  }
  // The parts between slashes; the name ends in a slash when its last part
  // is ".", ".." or empty and some part is left before it.
  std::size_t used = 0;
  out[0] = '\0';
  bool slashAtEnd = false;
  for (char* part = joined; *part;) {
    while (*part == '/') ++part;
    char* stop = std::strchr(part, '/');
    std::size_t size = stop ? static_cast<std::size_t>(stop - part) : std::strlen(part);
    const bool last = !stop || !stop[std::strspn(stop, "/")];
    if (size == 0) break;  // slashes only, to the end
    if (size == 1 && part[0] == '.') {
      slashAtEnd = last;
    } else if (size == 2 && part[0] == '.' && part[1] == '.') {
      char* slash = std::strrchr(out, '/');
      if (slash) {
        used = static_cast<std::size_t>(slash - out);
        out[used] = '\0';
      }
      slashAtEnd = last;
    } else {
      if (used + 1 + size + 1 > room) return false;
      out[used++] = '/';
      std::memcpy(out + used, part, size);
      used += size;
      out[used] = '\0';
      slashAtEnd = last && stop;
    }
    part += size;
  }
  if (used == 0) {
    std::snprintf(out, room, "/");
  } else if (slashAtEnd && used + 2 <= room) {
    out[used++] = '/';
    out[used] = '\0';
  }
  return true;
}

// The directory part of an absolute name, as std::filesystem's parent_path:
// "/a/b" for "/a/b/c" and for "/a/b/", "/" for "/c".
void ParentOf(const char* name, char* out, std::size_t room) {
  std::size_t length = std::strlen(name);
  if (length > 1 && name[length - 1] == '/') {
    std::snprintf(out, room, "%.*s", static_cast<int>(length - 1), name);
    return;
  }
  const char* slash = std::strrchr(name, '/');
  if (!slash || slash == name) {
    std::snprintf(out, room, "/");
    return;
  }
  std::snprintf(out, room, "%.*s", static_cast<int>(slash - name), name);
}

// What one build read, recorded by its read step: each level's script, the
// pictures it names and the next script (which may not exist yet).
struct Reading {
  const char* firstScript = nullptr;  // as the command line names it
  Names files;                        // absolute names
  char next[kFileNameSize] = "";      // the last level's next script
  int levels = 0;
  char directory[PATH_MAX] = "";  // where the build worked (-C)
};
// This build's reading and the one before, which a build that read nothing
// falls back to.
Reading Readings[2];
Reading* Read = &Readings[0];

void Remember(const char* name) {
  if (!name[0]) return;
  char absolute[kPathRoom];
  if (!AbsoluteName(name, absolute, sizeof absolute)) return;
  if (!Read->files.Has(absolute)) Read->files.Add(absolute);
}

// Notes every file a level of a watched build read.
void RememberLevel(void*, const LevelReport& level) {
  if (level.number == 1 && !getcwd(Read->directory, sizeof Read->directory))
    Read->directory[0] = '\0';
  Remember(level.script);
  Remember(level.look);
  Remember(level.hard);
  Remember(level.wave);
  Remember(level.next);
  std::memcpy(Read->next, level.next, sizeof Read->next);
  ++Read->levels;
}

struct WatchLine {
  char** build = nullptr;  // the command line of each build, null-ended
  int count = 0;           // its arguments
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
  line->build = static_cast<char**>(std::malloc(sizeof(char*) * (ArgCount + 2)));
  if (!line->build) return WatchUsage(program, "no memory for the command line");
  line->build[line->count++] = Args[0];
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
    line->build[line->count++] = Args[i];
    if (option && !std::strcmp(arg, "-C") && i + 1 < ArgCount) {
      line->build[line->count++] = Args[++i];
    } else if (option && !std::strcmp(arg, "--")) {
      optionsEnd = true;
    } else if (!option && count < 2) {
      names[count++] = arg;
    }
  }
  line->build[line->count] = nullptr;
  if (count < 2) return WatchUsage(program, "--watch needs a script and an output file");
  line->script = names[0];
  line->output = names[1];
  return -1;
}

// The closing summary of a build, without its "piblev: ".
constexpr std::size_t kSummaryRoom = 4096;

// Hands on what the build printed into `file`, each line on standard error,
// but its progress texts and its closing summary, which goes to `summary`
// without its "piblev: " (empty when the last line is none).
void HandOn(std::FILE* file, char* summary) {
  summary[0] = '\0';
  std::fflush(file);
  long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  std::rewind(file);
  char* text =
      size >= 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1)) : nullptr;
  if (!text) return;
  std::size_t length = std::fread(text, 1, static_cast<std::size_t>(size), file);
  length = DropProgressTexts(text, length);
  // Carriage returns go; the lines are what lies between line feeds.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] != '\r') text[kept++] = text[i];
  text[kept] = '\n';
  length = kept + 1;
  // The last line that is not empty may be the summary.
  std::size_t lastAt = length, lastEnd = length;
  for (std::size_t at = 0; at < length;) {
    std::size_t end = at;
    while (text[end] != '\n') ++end;
    if (end > at) lastAt = at, lastEnd = end;
    at = end + 1;
  }
  constexpr char kWrote[] = "piblev: wrote ", kNothing[] = "piblev: nothing written";
  const bool summed =
      lastAt < length && ((lastEnd - lastAt >= sizeof kWrote - 1 &&
                           !std::memcmp(text + lastAt, kWrote, sizeof kWrote - 1)) ||
                          (lastEnd - lastAt >= sizeof kNothing - 1 &&
                           !std::memcmp(text + lastAt, kNothing, sizeof kNothing - 1)));
  if (summed) {
    const std::size_t skip = std::strlen("piblev: ");
    std::snprintf(summary, kSummaryRoom, "%.*s", static_cast<int>(lastEnd - lastAt - skip),
                  text + lastAt + skip);
  }
  for (std::size_t at = 0; at < length;) {
    std::size_t end = at;
    while (text[end] != '\n') ++end;
    if (end > at && !(summed && at == lastAt))
      std::fprintf(stderr, "%.*s\n", static_cast<int>(end - at), text + at);
    at = end + 1;
  }
  std::fflush(stderr);
  std::free(text);
}

// One build; `summary` gets its closing line without "piblev: ".
int Build(WatchLine& line, char* summary) {
  Reading* previous = Read;
  Read = previous == &Readings[0] ? &Readings[1] : &Readings[0];
  Read->files.Clear();
  Read->firstScript = line.script;
  Read->next[0] = '\0';
  Read->levels = 0;
  Read->directory[0] = '\0';
  vga_setkeywait(false);  // nobody sits at the keyboard of a watch
  // The build's console output is caught, to be handed on without the
  // progress texts.
  std::FILE* caught = std::tmpfile();
  if (caught) Console = Diagnostics = caught;
  ResetBuildState();
  ChainOptions options;
  int status = ReadCommandLine(line.count, line.build, &options);
  if (status < 0) {
    options.pick = false;
    options.unpickedNote =
        "--watch picks no positions: the level is built with the positions its script gives";
    options.level = RememberLevel;
    ChainResult result;
    BuildChain(options, &result);
    status = FinishBuild(options, result);
  }
  RestoreDirectory();
  Console = Diagnostics = nullptr;
  summary[0] = '\0';
  if (caught) {
    HandOn(caught, summary);
    std::fclose(caught);
  }
  // A build that found not even its first script watches what the last one read.
  if (Read->files.count == 0) {
    previous->levels = Read->levels;
    Read = previous;
  }
  return status;
}

// pibpack beside piblev (installed), in the build tree, or on the PATH.
const char* FindPibpack() {
  static char found[PATH_MAX + 32];
  if (found[0]) return found;
  std::snprintf(found, sizeof found, "pibpack");
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    char dir[PATH_MAX];
    ParentOf(self, dir, sizeof dir);
    const char* slash = std::strcmp(dir, "/") ? "/" : "";
    char candidate[PATH_MAX + 32];
    for (const char* rest : {"pibpack", "../tools/pibpack/pibpack"}) {
      std::snprintf(candidate, sizeof candidate, "%s%s%s", dir, slash, rest);
      if (access(candidate, X_OK) == 0) {
        std::snprintf(found, sizeof found, "%s", candidate);
        break;
      }
    }
  }
  return found;
}

// Refreshes the sheets: pibpack render OUTPUT -o DIR --force, run where the
// build worked. False (reported) when it fails.
bool Render(const WatchLine& line) {
  const char* pibpack = FindPibpack();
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
    if (Read->directory[0] && chdir(Read->directory) != 0) _exit(126);
    const char* args[] = {pibpack, "render", line.output, "-o", line.render, "--force", nullptr};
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
    dirs_.Clear();
    unwatched_.Clear();
    std::free(dirs_.items);
    std::free(unwatched_.items);
    std::free(wds_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  int fd() const { return fd_; }

  /// Watches the directories of `files`, and no others. False when none can be watched.
  bool Watch(const Names& files) {
    files_ = &files;
    Names dirs;
    char dir[kPathRoom];
    for (int i = 0; i < files.count; ++i) {
      ParentOf(files.items[i], dir, sizeof dir);
      if (!dirs.Has(dir)) dirs.Add(dir);
    }
    for (int i = 0; i < dirs_.count;) {
      if (!dirs.Has(dirs_.items[i])) {
        inotify_rm_watch(fd_, wds_[i]);
        dirs_.RemoveAt(i);
        std::memmove(wds_ + i, wds_ + i + 1, sizeof(int) * (dirs_.count - i));
      } else {
        ++i;
      }
    }
    constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                  IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    for (int i = 0; i < dirs.count; ++i) {
      const char* name = dirs.items[i];
      if (dirs_.Has(name)) continue;
      int wd = inotify_add_watch(fd_, name, kChanges | IN_ONLYDIR);
      if (wd >= 0) {
        if (dirs_.count == wdRoom_) {
          int more = wdRoom_ ? 2 * wdRoom_ : 64;
          void* grown = std::realloc(wds_, sizeof(int) * more);
          if (!grown) continue;
          wds_ = static_cast<int*>(grown);
          wdRoom_ = more;
        }
        const int before = dirs_.count;
        dirs_.Add(name);
        if (dirs_.count > before) wds_[before] = wd;
      } else if (!unwatched_.Has(name)) {
        // Said once: a directory that is not there yet stays so for a while.
        unwatched_.Add(name);
        Report("piblev: warning: can't watch the directory \"%s\": %s\n", Shorten(name),
               std::strerror(errno));
      }
    }
    dirs.Clear();
    std::free(dirs.items);
    return dirs_.count > 0;
  }

  /// Reads the waiting events; the name of the first watched file they
  /// touch goes to `changed` (left as it is when none does).
  void Drain(char (&changed)[kPathRoom]) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        // Events were lost: take it that anything changed.
        if (event->mask & IN_Q_OVERFLOW) {
          if (!changed[0] && files_ && files_->count)
            std::snprintf(changed, sizeof changed, "%s", files_->items[0]);
          continue;
        }
        int entry = 0;
        while (entry < dirs_.count && wds_[entry] != event->wd) ++entry;
        if (entry == dirs_.count) continue;
        const char* dir = dirs_.items[entry];
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          // The directory itself went: any of its files counts as changed.
          char parent[kPathRoom];
          for (int i = 0; files_ && i < files_->count; ++i) {
            ParentOf(files_->items[i], parent, sizeof parent);
            if (!changed[0] && !std::strcmp(parent, dir))
              std::snprintf(changed, sizeof changed, "%s", files_->items[i]);
          }
          continue;
        }
        if (!event->len) continue;
        char file[kPathRoom];
        const int length = std::snprintf(file, sizeof file, "%s%s%s", dir,
                                         std::strcmp(dir, "/") ? "/" : "", event->name);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof file)
          continue;  // none of ours
        if (!changed[0] && files_ && files_->Has(file))
          std::snprintf(changed, sizeof changed, "%s", file);
      }
    }
  }

 private:
  int fd_;
  Names dirs_;  // the watched directories, wds_[i] the watch of dirs_.items[i]
  int* wds_ = nullptr;
  int wdRoom_ = 0;
  const Names* files_ = nullptr;
  Names unwatched_;
};

// Appends printf-formatted text to `text` of `room` bytes.
__attribute__((format(printf, 3, 4))) void Append(char* text, std::size_t room, const char* format,
                                                  ...) {
  std::size_t used = std::strlen(text);
  if (used + 1 >= room) return;
  va_list values;
  va_start(values, format);
  std::vsnprintf(text + used, room - used, format, values);
  va_end(values);
}

// How long the files must stay quiet before a build: an editor's save is a
// few writes and renames in a row.
constexpr int kQuietMilliseconds = 100;

}  // namespace

static int Watch(WatchLine& line);

int RunWatch(int ArgCount, char** Args) {
  WatchLine line;
  int status = ReadWatchLine(ArgCount, Args, &line);
  if (status < 0) status = Watch(line);
  std::free(line.build);
  return status;
}

// Builds, waits for a change, builds again, until a signal.
static int Watch(WatchLine& line) {
  int status;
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
  static char changed[kPathRoom];  // what made this build, empty for the first
  changed[0] = '\0';
  for (int build = 1;; ++build) {
    static char summary[kSummaryRoom];
    int built = Build(line, summary);
    if (built == 2 || (build == 1 && Read->files.count == 0)) {
      status = built;  // a usage error, --help, or no first script to watch
      break;
    }
    if (!watcher.Watch(Read->files)) {
      status = 1;
      break;
    }
    // One line for the build: what made it, what became of the output (the
    // build's own summary), and what is watched.
    static char text[2 * kSummaryRoom];
    std::snprintf(text, sizeof text, "piblev: watch: ");
    if (changed[0]) {
      const char* slash = std::strrchr(changed, '/');
      Append(text, sizeof text, "%s changed: ", slash ? slash + 1 : changed);
    }
    char output[128];
    std::snprintf(output, sizeof output, "\"%s\"", Shorten(line.output));
    if (built == 0) {
      if (summary[0])
        Append(text, sizeof text, "%s", summary);
      else
        Append(text, sizeof text, "built %s", output);
      if (line.render) {
        if (Render(line))
          Append(text, sizeof text, "; sheets in \"%s\"", Shorten(line.render));
        else
          Append(text, sizeof text, "; the sheets were not refreshed");
      }
    } else if (!summary[0]) {
      Append(text, sizeof text, "the build failed, %s stays as the last good build left it",
             output);
    } else {
      Append(text, sizeof text, "%s; it stays as the last good build left it", summary);
    }
    const int files = Read->files.count;
    Append(text, sizeof text, "; watching %d %s, Ctrl-C ends", files,
           files == 1 ? "file" : "files");
    Report("%s\n", text);
    FlushConsole();
    // Wait for a change to a watched file, then for the files to be quiet.
    changed[0] = '\0';
    bool ending = false;
    for (int timeout = -1;;) {
      pollfd fds[2] = {{watcher.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
      int ready = poll(fds, 2, changed[0] ? timeout : -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents) {
        ending = true;
        break;
      }
      if (ready == 0) break;  // quiet after a change
      watcher.Drain(changed);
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
