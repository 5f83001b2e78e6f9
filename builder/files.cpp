// Opening input files: directories are refused like missing files.
#include "files.h"

#include <sys/stat.h>

#include <cerrno>

std::FILE* OpenInputFile(const char* name, const char* mode) {
  std::FILE* file = std::fopen(name, mode);
  if (!file) return nullptr;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}
