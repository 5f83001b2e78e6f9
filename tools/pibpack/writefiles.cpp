// Writing the files a command makes: never through a link, never half done.
#include "writefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

std::string Reason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

bool WriteAll(int descriptor, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t written = write(descriptor, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    at += static_cast<std::size_t>(written);
  }
  return true;
}

// A new file beside `path`, under a hidden name no other file has: O_EXCL and
// O_NOFOLLOW make sure that nothing that stood there is written through.
bool WriteTemporary(const std::string& path, const std::string& bytes, std::string* temporary,
                    int* error) {
  std::filesystem::path final(path);
  std::filesystem::path directory = final.parent_path();
  static std::mt19937 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[generator() % (sizeof kLetters - 1)];
    *temporary = (directory / ("." + final.filename().string() + "." + suffix)).string();
    descriptor =
        open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    *error = errno;
    return false;
  }
  // A full disk may only show when the data reaches it.
  bool written = WriteAll(descriptor, bytes) && fsync(descriptor) == 0;
  int reason = written ? 0 : errno;
  if (close(descriptor) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    *error = reason;
    unlink(temporary->c_str());
  }
  return written;
}

// What stands at a name a file is to be written to.
enum class Standing { kNothing, kSame, kDifferent, kLink, kSpecial, kDirectory, kUnknown };

Standing Look(const OutputFile& file, int* error) {
  struct stat info {};
  if (lstat(file.path.c_str(), &info) != 0) {
    *error = errno;
    return errno == ENOENT ? Standing::kNothing : Standing::kUnknown;
  }
  if (S_ISDIR(info.st_mode)) return Standing::kDirectory;
  if (S_ISLNK(info.st_mode)) return Standing::kLink;
  if (!S_ISREG(info.st_mode)) return Standing::kSpecial;
  if (static_cast<std::size_t>(info.st_size) != file.bytes.size()) return Standing::kDifferent;
  int descriptor = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

// Signals wait while the files are written and renamed, so that an interrupt
// leaves neither temporary files nor half the set behind.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error) {
  HeldSignals held;
  std::string temporary;
  int reason = 0;
  if (!WriteTemporary(path, bytes, &temporary, &reason)) {
    *error = Reason(path, reason);
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = Reason(path, errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool WriteOutputFiles(const std::vector<OutputFile>& files, bool force,
                      std::vector<std::string>* problems) {
  // Every name is looked at before any file is written.
  std::vector<const OutputFile*> toWrite;
  for (const OutputFile& file : files) {
    int error = 0;
    Standing standing = Look(file, &error);
    switch (standing) {
      case Standing::kNothing:
        toWrite.push_back(&file);
        break;
      case Standing::kSame:
        break;
      case Standing::kDirectory:
        problems->push_back(file.path + ": is a directory");
        break;
      case Standing::kUnknown:
        problems->push_back(Reason(file.path, error));
        break;
      case Standing::kDifferent:
      case Standing::kLink:
      case Standing::kSpecial:
        if (force) {
          toWrite.push_back(&file);
          break;
        }
        problems->push_back(file.path +
                            (standing == Standing::kDifferent
                                 ? ": exists and holds other bytes (--force overwrites it)"
                             : standing == Standing::kLink
                                 ? ": is a symbolic link (--force replaces the link)"
                                 : ": is not a regular file (--force replaces it)"));
        break;
    }
  }
  if (!problems->empty()) return false;

  // All temporary files first: a write that fails then leaves every name as it was.
  HeldSignals held;
  std::vector<std::string> temporaries;
  auto discard = [&](std::size_t from) {
    for (std::size_t i = from; i < temporaries.size(); ++i) unlink(temporaries[i].c_str());
  };
  for (const OutputFile* file : toWrite) {
    std::string temporary;
    int reason = 0;
    if (!WriteTemporary(file->path, file->bytes, &temporary, &reason)) {
      problems->push_back(Reason(file->path, reason));
      discard(0);
      return false;
    }
    temporaries.push_back(temporary);
  }
  for (std::size_t i = 0; i < toWrite.size(); ++i)
    if (std::rename(temporaries[i].c_str(), toWrite[i]->path.c_str()) != 0) {
      problems->push_back(Reason(toWrite[i]->path, errno));
      discard(i);
      return false;
    }
  return true;
}
