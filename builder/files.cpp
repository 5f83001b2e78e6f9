// Opening input files: directories are refused like missing files.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* OpenInputFile(const char* name, const char* mode, struct stat* status) {
  // Opened without waiting: a named pipe that nobody writes to would
  // otherwise block the build for ever; read, it simply ends at once.
  int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(descriptor);
    errno = EISDIR;
    return nullptr;
  }
  // Only pipes and devices read differently without waiting.
  if (!S_ISREG(info.st_mode)) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags != -1) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
  if (status) *status = info;
  std::FILE* file = fdopen(descriptor, mode);
  if (!file) {
    int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}
