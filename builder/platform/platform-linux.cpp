// The builder's system layer on POSIX systems, with Linux's unnamed
// temporary files where the file system has them.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

// The temporary output being written, from CreateOutput on.
static std::FILE* OutputStream;

const char kNullDevice[] = "/dev/null";

static FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino)};
}

bool StreamIdentity(std::FILE* stream, FileIdentity* identity) {
  struct stat info {};
  if (fstat(fileno(stream), &info) != 0) return false;
  *identity = IdentityOf(info);
  return true;
}

// Opens `name` for reading as OpenInputFile does: -1, with errno set, when it
// can't be read.
static int OpenInputDescriptor(const char* name, InputStatus* status) {
  // Opened without waiting: a named pipe that nobody writes to would
  // otherwise block the build for ever; read, it simply ends at once.
  int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(descriptor);
    errno = EISDIR;
    return -1;
  }
  // Only pipes and devices read differently without waiting.
  if (!S_ISREG(info.st_mode)) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags != -1) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
  *status = {IdentityOf(info), S_ISREG(info.st_mode),
             S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : -1};
  return descriptor;
}

std::FILE* OpenInputFile(const char* name, const char* mode, InputStatus* status) {
  InputStatus found{};
  int descriptor = OpenInputDescriptor(name, &found);
  if (descriptor < 0) return nullptr;
  if (status) *status = found;
  std::FILE* file = fdopen(descriptor, mode);
  if (!file) {
    int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

bool OpenInput(const char* name, InputFile* file, InputStatus* status) {
  InputStatus found{};
  int descriptor = OpenInputDescriptor(name, &found);
  if (descriptor < 0) return false;
  if (status) *status = found;
  *file = {descriptor, found.regular, false};
  return true;
}

std::size_t ReadInput(InputFile* file, void* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size && !file->ended) {
    const std::size_t asked = size - got;
    ssize_t read = ::read(static_cast<int>(file->handle), static_cast<char*>(bytes) + got, asked);
    if (read < 0) {
      file->error = errno;
      file->ended = true;
      break;
    }
    got += static_cast<std::size_t>(read);
    // A plain file reads short only at its end, which spares the read that
    // would say so; a pipe may just have no more for the moment.
    file->ended = read == 0 || (file->regular && static_cast<std::size_t>(read) < asked);
  }
  return got;
}

void CloseInput(InputFile* file) {
  if (file->handle >= 0) close(static_cast<int>(file->handle));
  file->handle = -1;
}

namespace {
enum class AppendFault { kNone, kReplaced, kChanged, kStale, kSpecial, kLinks, kBusy, kDirectory };
}  // namespace
static AppendFault AppendWhy;
static unsigned long ScriptLinks;

// What the appender copies the script through.
static char CopyBuffer[1 << 16];

// Writes all `size` bytes, or fails with errno set (ENOSPC for a write that
// takes nothing).
static bool WriteAll(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t wrote = write(descriptor, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Copies the script from its start to `copy`; `*copied` is how many bytes.
static bool CopyScript(int script, int copy, long long* copied) {
  *copied = 0;
  for (;;) {
    ssize_t got = pread(script, CopyBuffer, sizeof CopyBuffer, static_cast<off_t>(*copied));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(copy, CopyBuffer, static_cast<std::size_t>(got))) return false;
    *copied += got;
  }
}

// Reads the script from its start and tells whether it holds exactly the
// `size` bytes at `expected`; `*read` is how many it holds.
static bool SameScript(int script, const char* expected, std::size_t size, long long* read) {
  *read = 0;
  bool same = true;
  for (;;) {
    ssize_t got = pread(script, CopyBuffer, sizeof CopyBuffer, static_cast<off_t>(*read));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    const auto at = static_cast<std::size_t>(*read);
    const auto n = static_cast<std::size_t>(got);
    same = same && at + n <= size && std::memcmp(CopyBuffer, expected + at, n) == 0;
    *read += got;
  }
  if (same && static_cast<std::size_t>(*read) == size) return true;
  AppendWhy = AppendFault::kStale;
  errno = EAGAIN;
  return false;
}

// The script's new file, for the moment before it takes the script's name.
struct ScriptCopy {
  int directory = -1;  // the script's own, links followed
  const char* base = nullptr;
  char name[256] = {};  // ScriptCopyName's, while a file has it
  bool named = false;
  int descriptor = -1;
};

// Opens the copy: an unnamed file in the script's directory where the file
// system has them and `unnamed` asks for one, so that a kill while it is
// written leaves nothing; else under the copy's name.
static bool OpenCopy(ScriptCopy* copy, bool unnamed) {
#ifdef O_TMPFILE
  if (unnamed) {
    copy->descriptor = openat(copy->directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (copy->descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
      return copy->descriptor >= 0;
  }
#endif
  (void)unnamed;
  copy->descriptor =
      openat(copy->directory, copy->name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  copy->named = copy->descriptor >= 0;
  return copy->named;
}

// Gives an unnamed copy its name, for the rename: straight where the
// program may, else through its descriptor's entry in /proc.
static bool NameCopy(ScriptCopy* copy) {
  if (copy->named) return true;
  copy->named = linkat(copy->descriptor, "", copy->directory, copy->name, AT_EMPTY_PATH) == 0;
  if (!copy->named) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", copy->descriptor);
    copy->named = linkat(AT_FDCWD, entry, copy->directory, copy->name, AT_SYMLINK_FOLLOW) == 0;
  }
  return copy->named;
}

// What the new script holds: the script's bytes and `bytes` behind them,
// or, where `was` is given, `bytes` alone in place of a script that must
// still hold `was`.
struct NewScript {
  const char* was;
  std::size_t wasSize;
  const char* bytes;
  unsigned size;
};

// Writes the new script to the open copy, with the script's owner, group
// and mode; `info` is the script as it was opened.
static bool WriteCopy(const ScriptCopy& copy, int script, const struct stat& info,
                      const NewScript& made, bool* ownerKept) {
  long long copied = 0;
  if (made.was ? !SameScript(script, made.was, made.wasSize, &copied)
               : !CopyScript(script, copy.descriptor, &copied))
    return false;
  if (!WriteAll(copy.descriptor, made.bytes, made.size)) return false;
  // A write to the script while it was copied would be lost.
  struct stat after {};
  if (fstat(script, &after) != 0) return false;
  if (after.st_size != copied || after.st_mtim.tv_sec != info.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != info.st_mtim.tv_nsec) {
    AppendWhy = AppendFault::kChanged;
    errno = EAGAIN;
    return false;
  }
  // Root keeps another user's script theirs; others keep at least the group
  // where they belong to it. The mode goes last: a change of owner clears
  // its set-user-ID bit.
  if (fchown(copy.descriptor, info.st_uid, info.st_gid) != 0) {
    if (fchown(copy.descriptor, static_cast<uid_t>(-1), info.st_gid) != 0) errno = 0;
    // A file system without owners gives every file the same one.
    struct stat made {};
    *ownerKept = fstat(copy.descriptor, &made) == 0 && made.st_uid == info.st_uid &&
                 made.st_gid == info.st_gid;
  }
  // The bytes are on the disk before the copy has a name.
  return fchmod(copy.descriptor, info.st_mode & 07777) == 0 && fsync(copy.descriptor) == 0;
}

// Writes the new script to its copy and puts the copy in its place; `info`
// is the script as it was opened.
static bool ReplaceScript(ScriptCopy* copy, int script, const struct stat& info,
                          const FileIdentity& read, const NewScript& made, bool* ownerKept) {
  // A copy that a killed append left.
  unlinkat(copy->directory, copy->name, 0);
  bool written = false;
  // An unnamed copy that can't be named (no /proc) is written again as a named one.
  for (bool unnamed : {true, false}) {
    if (!OpenCopy(copy, unnamed)) {
      if (errno == EACCES || errno == EPERM || errno == EROFS) AppendWhy = AppendFault::kDirectory;
      return false;
    }
    written = WriteCopy(*copy, script, info, made, ownerKept);
    if (!written || NameCopy(copy)) break;
    close(copy->descriptor);
    copy->descriptor = -1;
    written = false;
  }
  if (!written) return false;
  // The last look at the name before the rename.
  struct stat now {};
  if (fstatat(copy->directory, copy->base, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!(IdentityOf(now) == read)) {
    AppendWhy = AppendFault::kReplaced;
    errno = EINVAL;
    return false;
  }
  if (renameat(copy->directory, copy->name, copy->directory, copy->base) != 0) return false;
  copy->named = false;
  fsync(copy->directory);  // the new name survives a power cut too
  return true;
}

// Opens the script `path` leads to (links followed) and its directory: -1,
// with errno set, when it is not the regular file `read` or can't be replaced.
static int OpenScript(const char* path, const FileIdentity& read, char (&target)[PATH_MAX],
                      ScriptCopy* copy, struct stat* info) {
  if (!realpath(path, target)) return -1;
  char* slash = std::strrchr(target, '/');
  copy->base = slash + 1;
  *slash = '\0';
  copy->directory = open(slash == target ? "/" : target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy->directory < 0 && errno == EACCES)
    copy->directory = open(slash == target ? "/" : target, O_PATH | O_DIRECTORY | O_CLOEXEC);
  *slash = '/';
  if (copy->directory < 0) return -1;
  // Not waiting for a pipe's writer, not following a link put there since.
  int script = openat(copy->directory, copy->base,
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (script < 0) {
    if (errno == ELOOP) AppendWhy = AppendFault::kReplaced;
    return -1;
  }
  int error = 0;
  AppendFault fault = AppendFault::kNone;
  if (fstat(script, info) != 0)
    error = errno;
  else if (S_ISDIR(info->st_mode))
    error = EISDIR;
  else if (!(IdentityOf(*info) == read))
    fault = AppendFault::kReplaced;
  else if (!S_ISREG(info->st_mode))
    fault = AppendFault::kSpecial;
  else if ((ScriptLinks = info->st_nlink) > 1)
    fault = AppendFault::kLinks;
  else if (faccessat(copy->directory, copy->base, W_OK, AT_EACCESS) != 0)
    error = errno;                                 // a read-only script stays as it is
  else if (flock(script, LOCK_EX | LOCK_NB) != 0)  // held while it is replaced
    fault = AppendFault::kBusy;
  if (fault != AppendFault::kNone) {
    AppendWhy = fault;
    error = EINVAL;
  }
  if (error) {
    close(script);
    errno = error;
    return -1;
  }
  return script;
}

static bool WriteWhole(const char* path, const FileIdentity& read, const NewScript& made,
                       bool* ownerKept) {
  *ownerKept = true;
  AppendWhy = AppendFault::kNone;
  static char target[PATH_MAX];
  ScriptCopy copy;
  struct stat info {};
  int script = OpenScript(path, read, target, &copy, &info);
  bool appended = false;
  if (script >= 0) {
    std::snprintf(copy.name, sizeof copy.name, "%s", ScriptCopyName(copy.base));
    // A signal that would end the program waits until the script is in one
    // piece and no copy is left; only a kill can come between.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &before);
    appended = ReplaceScript(&copy, script, info, read, made, ownerKept);
    int error = errno;
    if (copy.named) unlinkat(copy.directory, copy.name, 0);
    if (copy.descriptor >= 0) close(copy.descriptor);
    close(script);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = error;
  }
  int error = errno;
  if (copy.directory >= 0) close(copy.directory);
  errno = error;
  return appended;
}

bool AppendWhole(const char* path, const FileIdentity& read, const char* bytes, unsigned size,
                 bool* ownerKept) {
  return WriteWhole(path, read, NewScript{nullptr, 0, bytes, size}, ownerKept);
}

bool ReplaceWhole(const char* path, const FileIdentity& read, const char* was, std::size_t wasSize,
                  const char* bytes, unsigned size, bool* ownerKept) {
  return WriteWhole(path, read, NewScript{was, wasSize, bytes, size}, ownerKept);
}

const char* AppendFailure(int error) {
  static char text[128];
  switch (AppendWhy) {
    case AppendFault::kReplaced:
      return "It is not the file that was read any more: it was moved, replaced or made a link "
             "since";
    case AppendFault::kChanged:
      return "It was written to while the lines were being added";
    case AppendFault::kStale:
      return "It was written to since it was read";
    case AppendFault::kSpecial:
      return "It is not a regular file, which is all the lines can be added to";
    case AppendFault::kLinks:
      std::snprintf(text, sizeof text,
                    "It has %lu names (hard links), which a new file in its place would part",
                    ScriptLinks);
      return text;
    case AppendFault::kBusy:
      return "Another program holds a lock on it (another piblev saving to it, say)";
    case AppendFault::kDirectory:
      return "The file may be written, but its directory can't: the lines are saved as a new "
             "file there";
    case AppendFault::kNone:
      break;
  }
  return std::strerror(error);
}

// The output: the file it leads to (links followed) as a directory and a
// name in it, and the temporary file.
static char TargetPath[PATH_MAX];
static const char* TargetBase;
static int DirectoryDescriptor = -1;
static bool DirectoryReadable;
static bool HadOutput;
static struct stat OutputInfo;
static struct stat TemporaryInfo;
static int TemporaryDescriptor = -1;
// The temporary file has no name until CommitOutput links it.
static bool Unnamed;
// The one hidden name each output's temporary file takes: unnamed files for
// the moment of the rename, the whole build elsewhere. A build that is killed
// may leave it; the next build of the same output removes it.
constexpr char kHiddenPrefix[] = ".piblev-";
constexpr char kHiddenSuffix[] = ".tmp";
static char HiddenName[NAME_MAX + 1];
// HiddenName is this build's (the only file a signal must remove).
static volatile std::sig_atomic_t HiddenExists = 0;
static OwnershipLoss Loss;
namespace {
enum class Failure { kNone, kSpecial, kDirectory, kLinks, kBusy, kLeftover };
}  // namespace
static Failure Why;

// HiddenName for the output TargetBase: ".piblev-NAME.tmp", or for a name too
// long for that a hash of it in place of NAME.
static void NameHidden() {
  const std::size_t length = std::strlen(TargetBase);
  if (sizeof kHiddenPrefix + length + sizeof kHiddenSuffix - 2 <= NAME_MAX) {
    std::snprintf(HiddenName, sizeof HiddenName, "%s%s%s", kHiddenPrefix, TargetBase,
                  kHiddenSuffix);
    return;
  }
  unsigned long long hash = 14695981039346656037ull;  // FNV-1a
  for (const char* at = TargetBase; *at; ++at)
    hash = (hash ^ static_cast<unsigned char>(*at)) * 1099511628211ull;
  std::snprintf(HiddenName, sizeof HiddenName, "%s%016llx%s", kHiddenPrefix, hash, kHiddenSuffix);
}

// The signals that remove the temporary file, held back while a name and the
// flag that tells of it change together.
static void HoldSignals(sigset_t* before) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, before);
}

static void ReleaseSignals(const sigset_t* before) {
  int error = errno;
  sigprocmask(SIG_SETMASK, before, nullptr);
  errno = error;
}

static void RemoveHidden() {
  sigset_t before;
  HoldSignals(&before);
  if (HiddenExists) unlinkat(DirectoryDescriptor, HiddenName, 0);
  HiddenExists = 0;
  ReleaseSignals(&before);
}

// An interrupted build must not leave a temporary file behind.
static void OnSignal(int signal) {
  if (HiddenExists) unlinkat(DirectoryDescriptor, HiddenName, 0);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Libraries may end the program with exit() (Xlib does when the window's X
// connection breaks); the temporary file must not outlive that either.
static void OnExit() { RemoveHidden(); }

static void SetSignalPolicy() {
  // Every build comes here (the watch runs many); the exit handler is set once.
  static bool exitHandled = std::atexit(OnExit) == 0;
  (void)exitHandled;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, OnSignal);
  // A console that has gone away (a closed pipe) must not end the build half
  // done; its texts are lost, the build goes on and its status tells.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write must fail like any other, not kill the
  // build with its temporary file half written.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Follows links from `path` to the file they end at, which need not exist:
// the pack replaces that file and the links stay. The result is in TargetPath.
static bool FollowLinks(const char* path) {
  std::strcpy(TargetPath, path);
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(TargetPath, &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    char target[PATH_MAX];
    ssize_t length = readlink(TargetPath, target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = '\0';
    char* slash = std::strrchr(TargetPath, '/');
    std::size_t keep = target[0] == '/' || !slash ? 0 : slash + 1 - TargetPath;
    if (keep + length + 1 > sizeof TargetPath) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memmove(TargetPath + keep, target, length + 1);
  }
}

// Opens the directory the output lies in; TargetBase is its name there.
static bool OpenDirectory() {
  char* slash = std::strrchr(TargetPath, '/');
  const char* directory = ".";
  TargetBase = TargetPath;
  if (slash) {
    TargetBase = slash + 1;
    if (slash == TargetPath) {
      directory = "/";
    } else {
      *slash = '\0';
      directory = TargetPath;
    }
  }
  if (*TargetBase == '\0') {
    errno = EISDIR;  // a name ending in '/' names a directory
    return false;
  }
  DirectoryDescriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DirectoryReadable = DirectoryDescriptor >= 0;
  if (DirectoryDescriptor < 0 && errno == EACCES)
    DirectoryDescriptor = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (slash && slash != TargetPath) *slash = '/';
  return DirectoryDescriptor >= 0;
}

// True when HiddenName names the file open as `descriptor`.
static bool HiddenNames(int descriptor) {
  struct stat named {
  }, open{};
  return fstatat(DirectoryDescriptor, HiddenName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(descriptor, &open) == 0 && IdentityOf(named) == IdentityOf(open);
}

// Locks the file open as `descriptor` for this build, as long as it lives:
// false when another build holds it. A file system without locks locks nothing.
static bool Lock(int descriptor, bool wait) {
  if (flock(descriptor, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK && errno != EINTR;
}

// Opens the file at HiddenName, of whatever mode a killed build gave it, to
// learn whether a build still holds it.
static int OpenHidden(const struct stat& named) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int descriptor = openat(DirectoryDescriptor, HiddenName, O_RDONLY | kFlags);
  if (descriptor < 0 && errno == EACCES)
    descriptor = openat(DirectoryDescriptor, HiddenName, O_WRONLY | kFlags);
  if (descriptor < 0 && errno == EACCES && named.st_uid == geteuid() &&
      fchmodat(DirectoryDescriptor, HiddenName, 0600, 0) == 0)
    descriptor = openat(DirectoryDescriptor, HiddenName, O_RDONLY | kFlags);
  return descriptor;
}

// Frees HiddenName of a file that an earlier build of this output left there
// when it was killed: one that no build holds. With `wait`, waits for a build
// that holds it to let go. False (errno set, EBUSY while another build holds
// it) when the name stays taken.
static bool ClearHidden(bool wait) {
  struct stat named {};
  if (fstatat(DirectoryDescriptor, HiddenName, &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (S_ISDIR(named.st_mode)) {
    errno = EEXIST;
    return false;
  }
  // A build leaves only a plain file there: anything else is no build's.
  if (!S_ISREG(named.st_mode))
    return unlinkat(DirectoryDescriptor, HiddenName, 0) == 0 || errno == ENOENT;
  int descriptor = OpenHidden(named);
  if (descriptor < 0) return errno == ENOENT;
  bool cleared = false;
  if (!Lock(descriptor, wait))
    errno = EBUSY;
  else
    cleared = !HiddenNames(descriptor) || unlinkat(DirectoryDescriptor, HiddenName, 0) == 0 ||
              errno == ENOENT;
  int error = errno;
  close(descriptor);
  errno = error;
  return cleared;
}

// The temporary file under HiddenName, created new and locked, where the
// file system has no unnamed files.
static int CreateHidden() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The flag is set with the name's creation, before any signal can come.
    sigset_t before;
    HoldSignals(&before);
    int descriptor = openat(DirectoryDescriptor, HiddenName,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = errno;
    if (descriptor >= 0) {
      HiddenExists = 1;
      if (Lock(descriptor, false) && HiddenNames(descriptor)) {
        ReleaseSignals(&before);
        return descriptor;
      }
      // Another build took it for a killed build's file and removes it.
      HiddenExists = 0;
      close(descriptor);
    }
    ReleaseSignals(&before);
    if (descriptor < 0 && error != EEXIST) {
      errno = error;
      return -1;
    }
    if (descriptor < 0 && !ClearHidden(false)) {
      Why = errno == EBUSY ? Failure::kBusy : Failure::kLeftover;
      return -1;
    }
  }
  Why = Failure::kBusy;
  errno = EBUSY;
  return -1;
}

// The entry in /proc of the open file `descriptor`, which, followed, is the
// file itself: an unnamed file gets its name through it.
static void ProcEntry(int descriptor, char* entry, std::size_t size) {
  std::snprintf(entry, size, "/proc/self/fd/%d", descriptor);
}

// The temporary file: unnamed where the file system allows it and /proc can
// give it a name at the end, else HiddenName. It is open for reading too: the
// checksum confirmation reads it back through this descriptor, whatever mode
// the file gets afterwards.
static int OpenTemporary() {
  Unnamed = false;
#ifdef O_TMPFILE
  int descriptor = openat(DirectoryDescriptor, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    // Without /proc (a chroot, a small container) it could never be linked.
    char entry[32];
    ProcEntry(descriptor, entry, sizeof entry);
    struct stat linked {};
    struct stat open {};
    if (stat(entry, &linked) == 0 && fstat(descriptor, &open) == 0 &&
        IdentityOf(linked) == IdentityOf(open)) {
      Unnamed = true;
      ClearHidden(false);  // a killed build's file goes; another build's stays
      return descriptor;
    }
    close(descriptor);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
#endif
  return CreateHidden();
}

static void NameOfUser(uid_t user, char* name, std::size_t size) {
  const passwd* entry = getpwuid(user);
  if (entry)
    std::snprintf(name, size, "%s", entry->pw_name);
  else
    std::snprintf(name, size, "%lu", static_cast<unsigned long>(user));
}

static void NameOfGroup(gid_t group, char* name, std::size_t size) {
  const struct group* entry = getgrgid(group);
  if (entry)
    std::snprintf(name, size, "%s", entry->gr_name);
  else
    std::snprintf(name, size, "%lu", static_cast<unsigned long>(group));
}

// Gives the temporary file the earlier output's owner and group where the
// system allows (root may give a file to anyone, others only a group they
// are in) and tells in Loss what it could not keep.
static void KeepOwners(int descriptor) {
  if (fchown(descriptor, OutputInfo.st_uid, OutputInfo.st_gid) != 0 &&
      fchown(descriptor, static_cast<uid_t>(-1), OutputInfo.st_gid) != 0)
    errno = 0;
  struct stat now {};
  if (fstat(descriptor, &now) != 0) return;
  char is[64], was[64];
  if (now.st_uid != OutputInfo.st_uid) {
    NameOfUser(now.st_uid, is, sizeof is);
    NameOfUser(OutputInfo.st_uid, was, sizeof was);
    std::snprintf(Loss.owner, sizeof Loss.owner,
                  "belongs to %s, not to %s as the earlier one did: only root can give a file "
                  "to another user",
                  is, was);
  }
  if (now.st_gid != OutputInfo.st_gid) {
    NameOfGroup(now.st_gid, is, sizeof is);
    NameOfGroup(OutputInfo.st_gid, was, sizeof was);
    std::snprintf(Loss.group, sizeof Loss.group,
                  "has the group %s, not %s as the earlier one had: a file can only be given a "
                  "group its owner is in",
                  is, was);
  }
}

std::FILE* CreateOutput(const char* path) {
  if (DirectoryDescriptor >= 0) close(DirectoryDescriptor);  // from an earlier build
  DirectoryDescriptor = -1;
  HadOutput = false;
  Why = Failure::kNone;
  Loss = {};
  if (path[0] == '\0') {
    errno = ENOENT;  // an empty name names no file
    return nullptr;
  }
  if (std::strlen(path) + 1 > sizeof TargetPath) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (!FollowLinks(path)) {
    if (errno == ELOOP) Why = Failure::kLinks;
    return nullptr;
  }
  if (!OpenDirectory()) return nullptr;
  HadOutput = fstatat(DirectoryDescriptor, TargetBase, &OutputInfo, 0) == 0;
  if (!HadOutput && errno != ENOENT) return nullptr;  // a name too long, say
  if (HadOutput) {
    if (S_ISDIR(OutputInfo.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    // The finished pack replaces the output by a rename, which would put a
    // plain file in the place of a device such as /dev/null or of a pipe.
    if (!S_ISREG(OutputInfo.st_mode)) {
      Why = Failure::kSpecial;
      errno = EINVAL;
      return nullptr;
    }
    // A read-only output stays as it is.
    if (faccessat(DirectoryDescriptor, TargetBase, W_OK, 0) != 0) return nullptr;
  }
  NameHidden();
  SetSignalPolicy();
  int descriptor = OpenTemporary();
  if (descriptor < 0) {
    if (HadOutput && (errno == EACCES || errno == EPERM || errno == EROFS) && Why == Failure::kNone)
      Why = Failure::kDirectory;
    return nullptr;
  }
  TemporaryDescriptor = descriptor;
  fstat(descriptor, &TemporaryInfo);
  if (HadOutput) KeepOwners(descriptor);
  OutputStream = fdopen(descriptor, "wb");
  if (!OutputStream) {
    int error = errno;
    close(descriptor);
    TemporaryDescriptor = -1;
    RemoveHidden();
    errno = error;
    return nullptr;
  }
  return OutputStream;
}

const char* OutputFailure(int error) {
  static char message[NAME_MAX + 160];
  switch (Why) {
    case Failure::kSpecial:
      return "It is not a regular file, which is all a pack can replace";
    case Failure::kDirectory:
      return "The file may be written, but its directory can't: a pack is put in place as a "
             "new file there";
    case Failure::kLinks:
      return "Too many levels of symbolic links";
    case Failure::kBusy:
      std::snprintf(message, sizeof message,
                    "Another build of it is running: its temporary file \"%s\" is in use",
                    HiddenName);
      return message;
    case Failure::kLeftover:
      std::snprintf(message, sizeof message,
                    "The temporary file \"%s\" that an earlier build left can't be removed: %s",
                    HiddenName, std::strerror(error));
      return message;
    case Failure::kNone:
      break;
  }
  return std::strerror(error);
}

const OwnershipLoss& OutputOwnershipLoss() { return Loss; }

bool IsOutputFile(const FileIdentity& identity) {
  return (HadOutput && IdentityOf(OutputInfo) == identity) ||
         (TemporaryDescriptor >= 0 && IdentityOf(TemporaryInfo) == identity);
}

bool FinishOutput() {
  if (!OutputStream) return true;
  bool written = std::fflush(OutputStream) == 0 && !std::ferror(OutputStream);
  if (written && fsync(TemporaryDescriptor) != 0) written = false;
  return written;
}

bool ReadOutputBack(long offset, void* bytes, std::size_t size, std::size_t* got) {
  *got = 0;
  if (TemporaryDescriptor < 0) {
    errno = EBADF;
    return false;
  }
  // pread leaves the descriptor's position, OutputStream's, where the writes left it.
  while (*got < size) {
    ssize_t count = pread(TemporaryDescriptor, static_cast<char*>(bytes) + *got, size - *got,
                          static_cast<off_t>(offset + static_cast<long>(*got)));
    if (count == 0) break;  // the end of the file
    if (count > 0)
      *got += static_cast<std::size_t>(count);
    else if (errno != EINTR)
      return false;
  }
  return true;
}

// Gives the unnamed temporary file the name `name` in the output's directory.
static bool LinkTemporary(const char* name) {
  char entry[32];
  ProcEntry(TemporaryDescriptor, entry, sizeof entry);
  return linkat(AT_FDCWD, entry, DirectoryDescriptor, name, AT_SYMLINK_FOLLOW) == 0;
}

// Renames HiddenName, this build's, over the output; the flag goes with the name.
static bool RenameHidden() {
  sigset_t before;
  HoldSignals(&before);
  bool placed = renameat(DirectoryDescriptor, HiddenName, DirectoryDescriptor, TargetBase) == 0;
  if (placed) HiddenExists = 0;
  ReleaseSignals(&before);
  return placed;
}

// Puts the unnamed temporary file in place: a new output appears whole by a
// link, but a file can't be linked over another, so an existing one is
// replaced through HiddenName, linked and renamed at once.
static bool PlaceUnnamed() {
  if (!HadOutput) {
    if (LinkTemporary(TargetBase)) return true;
    if (errno != EEXIST) return false;  // else the output appeared meanwhile
  }
  // Held, HiddenName stays this build's from its link to its rename.
  Lock(TemporaryDescriptor, true);
  for (int attempt = 0; attempt < 100; ++attempt) {
    sigset_t before;
    HoldSignals(&before);
    const bool linked = LinkTemporary(HiddenName);
    if (linked) HiddenExists = 1;
    ReleaseSignals(&before);
    if (linked) return RenameHidden();
    if (errno != EEXIST || !ClearHidden(true)) return false;
  }
  errno = EBUSY;
  return false;
}

// Makes the new output's name last through a power cut: the directory is
// synced. One that may not be read can't be opened to be synced; the file's
// own sync then carries the rename on the usual file systems.
static bool SyncDirectory() {
  const int synced = DirectoryReadable ? DirectoryDescriptor : TemporaryDescriptor;
  if (fsync(synced) == 0) return true;
  return errno == EINVAL;  // a file system that syncs no directories
}

Commit CommitOutput() {
  // The mode comes last: a killed build's file stays one the next may open.
  if (HadOutput) {
    fchmod(TemporaryDescriptor, OutputInfo.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(TemporaryDescriptor, 0666 & ~mask);
  }
  const bool placed = Unnamed ? PlaceUnnamed() : RenameHidden();
  int error = errno;
  Commit done = Commit::kFailed;
  if (placed) {
    done = Commit::kPlaced;
    if (!SyncDirectory()) {
      error = errno;
      done = Commit::kNotSynced;
    }
  }
  RemoveHidden();
  if (OutputStream) std::fclose(OutputStream);  // and with it the lock
  OutputStream = nullptr;
  TemporaryDescriptor = -1;
  errno = error;
  return done;
}

void DiscardOutput() {
  // The name goes before the lock on it.
  RemoveHidden();
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryDescriptor = -1;
}

// The directory the program was started in, while -C has left it.
static int StartDirectory = -1;

bool ChangeDirectory(const char* directory) {
  if (StartDirectory < 0) StartDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return chdir(directory) == 0;
}

void RestoreDirectory() {
  if (StartDirectory < 0) return;
  if (fchdir(StartDirectory) != 0) errno = 0;
  close(StartDirectory);
  StartDirectory = -1;
}

const char* WorkingDirectory() {
  static char name[PATH_MAX];
  return getcwd(name, sizeof name) ? name : ".";
}

bool IsAbsolutePath(const char* name) { return name[0] == '/'; }

std::size_t FolderLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (!slash) return 0;
  return slash == name ? 1 : static_cast<std::size_t>(slash - name);
}
