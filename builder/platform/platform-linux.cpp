// The builder's system layer on POSIX systems, with Linux's unnamed
// temporary files where the file system has them.
#include <fcntl.h>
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

bool AppendWhole(const char* path, const char* bytes, unsigned size, bool* cutBack) {
  *cutBack = true;
  // Not waiting for a named pipe's reader; a file nobody reads takes nothing.
  int descriptor = open(path, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat info {};
  bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  int error = 0;
  unsigned done = 0;
  while (done < size && !error) {
    ssize_t wrote = write(descriptor, bytes + done, size - done);
    if (wrote > 0)
      done += static_cast<unsigned>(wrote);
    else if (wrote == 0)
      error = ENOSPC;
    else if (errno != EINTR)
      error = errno;
  }
  // A full disk may show only when the data reach it.
  if (!error && regular && fsync(descriptor) != 0) error = errno;
  if (error && done > 0) *cutBack = regular && ftruncate(descriptor, info.st_size) == 0;
  if (close(descriptor) != 0 && !error) {
    error = errno;
    *cutBack = regular && truncate(path, info.st_size) == 0;
  }
  errno = error;
  return !error;
}

// The output: the file it leads to (links followed) as a directory and a
// name in it, and the temporary file.
static char TargetPath[PATH_MAX];
static const char* TargetBase;
static int DirectoryDescriptor = -1;
static bool HadOutput;
static struct stat OutputInfo;
static struct stat TemporaryInfo;
static int TemporaryDescriptor = -1;
constexpr char kHiddenPrefix[] = ".piblev-";
static char HiddenName[sizeof kHiddenPrefix + 8];
// A named temporary file exists (the only kind a signal must remove).
static volatile std::sig_atomic_t HiddenExists = 0;
namespace {
enum class Failure { kNone, kSpecial, kDirectory, kLinks };
}  // namespace
static Failure Why;

// A fresh short hidden name in HiddenName, for the temporary file.
static void PickHiddenName() {
  std::snprintf(HiddenName, sizeof HiddenName, "%s%06lx", kHiddenPrefix,
                static_cast<unsigned long>(std::rand() ^ getpid() << 8) & 0xFFFFFF);
}

static void RemoveHidden() {
  if (HiddenExists) unlinkat(DirectoryDescriptor, HiddenName, 0);
  HiddenExists = 0;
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
  if (DirectoryDescriptor < 0 && errno == EACCES)
    DirectoryDescriptor = open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (slash && slash != TargetPath) *slash = '/';
  return DirectoryDescriptor >= 0;
}

// The temporary file: unnamed where the file system allows it, else a short
// hidden name, so that any legal output name still leaves room for it. It is
// open for reading too: the checksum confirmation reads it back through this
// descriptor, whatever mode the file gets afterwards.
static int OpenTemporary() {
#ifdef O_TMPFILE
  int descriptor = openat(DirectoryDescriptor, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return descriptor;
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    PickHiddenName();
    int named =
        openat(DirectoryDescriptor, HiddenName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (named >= 0) {
      HiddenExists = 1;
      return named;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::FILE* CreateOutput(const char* path) {
  if (DirectoryDescriptor >= 0) close(DirectoryDescriptor);  // from an earlier build
  DirectoryDescriptor = -1;
  HadOutput = false;
  Why = Failure::kNone;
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
  SetSignalPolicy();
  int descriptor = OpenTemporary();
  if (descriptor < 0) {
    if (HadOutput && (errno == EACCES || errno == EPERM || errno == EROFS))
      Why = Failure::kDirectory;
    return nullptr;
  }
  TemporaryDescriptor = descriptor;
  fstat(descriptor, &TemporaryInfo);
  if (HadOutput) {
    // Root rebuilding another user's pack leaves it theirs; others can't.
    if (fchown(descriptor, OutputInfo.st_uid, OutputInfo.st_gid) != 0) errno = 0;
    fchmod(descriptor, OutputInfo.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  OutputStream = fdopen(descriptor, "wb");
  if (!OutputStream) {
    int error = errno;
    DiscardOutput();
    errno = error;
    return nullptr;
  }
  return OutputStream;
}

const char* OutputFailure(int error) {
  switch (Why) {
    case Failure::kSpecial:
      return "It is not a regular file, which is all a pack can replace";
    case Failure::kDirectory:
      return "The file may be written, but its directory can't: a pack is put in place as a "
             "new file there";
    case Failure::kLinks:
      return "Too many levels of symbolic links";
    case Failure::kNone:
      break;
  }
  return std::strerror(error);
}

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

// Gives the unnamed temporary file the name `name` in the output's directory:
// its descriptor's entry in /proc, followed, is the file itself.
static bool LinkTemporary(const char* name) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", TemporaryDescriptor);
  return linkat(AT_FDCWD, entry, DirectoryDescriptor, name, AT_SYMLINK_FOLLOW) == 0;
}

bool CommitOutput() {
  bool placed;
  if (HiddenExists) {
    placed = renameat(DirectoryDescriptor, HiddenName, DirectoryDescriptor, TargetBase) == 0;
    if (placed) HiddenExists = 0;
  } else if (!HadOutput && LinkTemporary(TargetBase)) {
    placed = true;  // a new output appears whole, in one step
  } else {
    // A file can't be linked over another: link it under a hidden name for
    // the moment of the rename.
    placed = false;
    for (int attempt = 0; attempt < 100 && !placed; ++attempt) {
      PickHiddenName();
      HiddenExists = 1;
      if (LinkTemporary(HiddenName)) {
        placed = renameat(DirectoryDescriptor, HiddenName, DirectoryDescriptor, TargetBase) == 0;
        if (placed) HiddenExists = 0;
        break;
      }
      HiddenExists = 0;
      if (errno != EEXIST) break;
    }
  }
  int error = errno;
  RemoveHidden();
  if (placed) fsync(DirectoryDescriptor);  // the new name survives a power cut too
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryDescriptor = -1;
  errno = error;
  return placed;
}

void DiscardOutput() {
  if (OutputStream) std::fclose(OutputStream);
  OutputStream = nullptr;
  TemporaryDescriptor = -1;
  RemoveHidden();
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
