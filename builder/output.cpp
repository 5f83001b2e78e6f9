// The output file: written under a temporary name, put in place at the end,
// so that a failed or interrupted build leaves what was there before.
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "piblev.h"

static char OutputName[4096];
static char TemporaryName[4096 + 16];
static volatile std::sig_atomic_t TemporaryExists = 0;
static bool HadOutput;
static struct stat OutputInfo;
static struct stat TemporaryInfo;

// An interrupted build must not leave its temporary file behind.
static void OnSignal(int signal) {
  if (TemporaryExists) unlink(TemporaryName);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Libraries may end the program with exit() (Xlib does when the window's X
// connection breaks); the temporary file must not outlive that either.
static void OnExit() {
  if (TemporaryExists) unlink(TemporaryName);
}

bool CreateOutput(const char* path) {
  static bool exitHandled = std::atexit(OnExit) == 0;
  (void)exitHandled;
  HadOutput = false;
  if (std::strlen(path) + 1 > sizeof OutputName || path[0] == '\0') {
    errno = path[0] == '\0' ? ENOENT : ENAMETOOLONG;  // an empty name names no file
    return false;
  }
  std::strcpy(OutputName, path);
  // A link to the output is kept: the pack replaces the file it points to.
  struct stat link {};
  char target[PATH_MAX];
  if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && realpath(path, target) &&
      std::strlen(target) + 1 <= sizeof OutputName)
    std::strcpy(OutputName, target);
  path = OutputName;
  HadOutput = stat(path, &OutputInfo) == 0;
  if (HadOutput) {
    if (S_ISDIR(OutputInfo.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // The finished pack replaces the output by a rename, which would put a
    // plain file in the place of a device such as /dev/null or of a pipe.
    if (!S_ISREG(OutputInfo.st_mode)) {
      errno = EINVAL;
      return false;
    }
    if (access(path, W_OK) != 0) return false;  // a read-only output stays as it is
  }
  std::snprintf(TemporaryName, sizeof TemporaryName, "%s.XXXXXX", path);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGHUP, OnSignal);
  std::signal(SIGQUIT, OnSignal);
  // A console that has gone away (a closed pipe) must not end the build half
  // done; its texts are lost, the build goes on and its status tells.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write must fail like any other, not kill the
  // build with its temporary file half written.
  std::signal(SIGXFSZ, SIG_IGN);
  int descriptor = mkstemp(TemporaryName);
  if (descriptor < 0) return false;
  TemporaryExists = 1;
  fstat(descriptor, &TemporaryInfo);
  mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, HadOutput ? (OutputInfo.st_mode & 07777) : (0666 & ~mask));
  Out = fdopen(descriptor, "wb");
  if (!Out) {
    int error = errno;
    close(descriptor);
    DiscardOutput();
    errno = error;
    return false;
  }
  return true;
}

const char* TemporaryOutputName() { return TemporaryName; }

const char* OutputFailure(int error) {
  bool special = HadOutput && !S_ISREG(OutputInfo.st_mode) && !S_ISDIR(OutputInfo.st_mode);
  return special ? "It is not a regular file, which is all a pack can replace"
                 : std::strerror(error);
}

bool IsOutputFile(const struct stat& info) {
  auto same = [&](const struct stat& other) {
    return other.st_dev == info.st_dev && other.st_ino == info.st_ino;
  };
  return (HadOutput && same(OutputInfo)) || (TemporaryExists && same(TemporaryInfo));
}

bool CloseOutput() {
  if (!Out) return true;
  bool written = std::fflush(Out) == 0 && fsync(fileno(Out)) == 0;
  written = std::fclose(Out) == 0 && written;
  Out = nullptr;
  return written;
}

bool CommitOutput() {
  if (std::rename(TemporaryName, OutputName) != 0) return false;
  TemporaryExists = 0;
  return true;
}

void DiscardOutput() {
  if (Out) {
    std::fclose(Out);
    Out = nullptr;
  }
  if (TemporaryExists) {
    unlink(TemporaryName);
    TemporaryExists = 0;
  }
}
