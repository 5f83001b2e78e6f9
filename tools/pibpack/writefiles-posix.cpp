// Writing the files a command makes: the POSIX system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "writefiles-system.h"

namespace {

// Carries out the single steps of a careful write with POSIX calls: look at what stands at a name,
// write the bytes to a hidden file beside it, then rename that file into place or remove it.
// Failures come back as "path: reason", with the final path even when the temporary file was at
// fault. HeldSignals blocks the terminating signals around these steps and shares one saved mask,
// so two of its objects must not be alive at once.
std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// write may take only part of the bytes, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. Empty content succeeds without a call.
bool WriteAll(int descriptor, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t written = write(descriptor, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

// O_EXCL and O_NOFOLLOW make sure that nothing that stood there is written through.
bool WriteTemporary(const std::string& path, const std::string& bytes, std::string* temporary,
                    std::string* why) {
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    *temporary = HiddenNameBeside(path);
    descriptor =
        open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; a missing directory or a lack of permission
    // would fail the same way each time.
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    *why = Reason(path, errno);
    return false;
  }
  // A full disk may only show when the data reaches it.
  bool written = WriteAll(descriptor, bytes) && fsync(descriptor) == 0;
  // Saved at once, since close and unlink may change errno.
  int reason = written ? 0 : errno;
  // A failing close counts only after a good write; otherwise it would hide the first reason.
  if (close(descriptor) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    *why = Reason(path, reason);
    unlink(temporary->c_str());
  }
  return written;
}

Standing Look(const OutputFile& file, std::string* why) {
  struct stat info {};
  if (lstat(file.path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Standing::kNothing;
    *why = Reason(file.path, errno);
    return Standing::kUnknown;
  }
  if (S_ISDIR(info.st_mode)) return Standing::kDirectory;
  if (S_ISLNK(info.st_mode)) return Standing::kLink;
  if (!S_ISREG(info.st_mode)) return Standing::kSpecial;
  // A differing size settles the matter without reading the file.
  if (static_cast<std::size_t>(info.st_size) != file.bytes.size()) return Standing::kDifferent;
  // The name may have changed hands since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a
  // pipe from stalling the open.
  int descriptor = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A file that can't be read can't be shown to be the same, so it counts as different and needs
  // force.
  if (descriptor < 0) return Standing::kDifferent;
  std::string held(file.bytes.size(), '\0');
  std::size_t at = 0;
  while (at < held.size()) {
    ssize_t got = read(descriptor, held.data() + at, held.size() - at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += static_cast<std::size_t>(got);
  }
  close(descriptor);
  return at == held.size() && held == file.bytes ? Standing::kSame : Standing::kDifferent;
}

bool PutInPlace(const std::string& temporary, const std::string& path, std::string* why) {
  // The temporary file is in the same directory, so this stays within one file system and swaps
  // the name in one step.
  if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  *why = Reason(path, errno);
  return false;
}

void Discard(const std::string& temporary) { unlink(temporary.c_str()); }

// Signals wait while the files are written and renamed. Sets are never
// written inside one another, so one saved mask will do.
static sigset_t Unheld;

static const int kHeld[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : kHeld) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &Unheld);
}

// Restores the caller's mask instead of unblocking the four signals, so one that was blocked
// before stays blocked. A signal that arrived meanwhile is delivered now.
HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &Unheld, nullptr); }

// Only a signal that takes effect when let through counts: not one the
// program ignores (as a shell has a background job ignore Ctrl-C), nor one
// that was held back before.
bool HeldSignals::Waiting() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal : kHeld) {
    struct sigaction action {};
    if (sigismember(&pending, signal) == 1 && sigismember(&Unheld, signal) == 0 &&
        sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
      return true;
  }
  return false;
}
