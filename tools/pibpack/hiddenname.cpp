// The hidden names the files are first written under, the same on every system.
#include <filesystem>
#include <random>

#include "writefiles-system.h"

std::string HiddenNameBeside(const std::string& path) {
  // One generator a thread: files are written side by side.
  static thread_local std::mt19937 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path final(path);
  std::string name = ".";  // built up in steps: GCC 12 misreads "." + string (-Wrestrict)
  name += final.filename().string();
  name += '.';
  for (int i = 0; i < 6; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
  return (final.parent_path() / name).string();
}
