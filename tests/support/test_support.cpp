// Helpers shared by the tests: scratch directories, fixtures and captured
// output, on every system (whole runs are in run_piblev.cpp).
#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "image/bmpwrite.h"
#include "report/console.h"

ScratchDir::ScratchDir() {
  // Seeded once per process and shared by the objects, so successive directories draw different
  // names.
  static std::mt19937 generator{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  // create_directory returns false for a name already taken, and the loop then draws another, up
  // to 100 times.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    std::string name = "piblev-test-";
    for (int i = 0; i < 6; ++i) name += kLetters[generator() % (sizeof kLetters - 1)];
    // Created new, so that no other test's directory is shared.
    if (std::filesystem::create_directory(temporary / name, error))
      path_ = (temporary / name).string();
  }
  if (path_.empty()) throw std::runtime_error("no scratch directory: " + error.message());
  // Replaces whatever mode the umask left with 0700. A run as another user therefore needs the
  // directory opened with chmod first, as RunPiblev does for its own.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken away its own access to the directory, and remove_all must be able to
  // list and change it. Errors go to `ignored`, so that the destructor doesn't throw for them.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

std::string ReadFile(const std::string& path) {
  // A file that can't be opened reads as an empty string, the same as an empty file; FileExists
  // tells the two apart.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that can't be opened gives the end iterator, hence an empty list. The order of
  // iteration is unspecified, which is why the names are sorted.
  for (const auto& entry : std::filesystem::directory_iterator(path, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeBmp(int width, int height, const std::function<int(int, int)>& pixel) {
  std::vector<BYTE> indexes(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      indexes[static_cast<std::size_t>(y) * width + x] = static_cast<BYTE>(pixel(x, y));
  std::string bmp(BMPFileSize(static_cast<WORD>(width), static_cast<WORD>(height)), '\0');
  WriteBMP(indexes.data(), static_cast<WORD>(width), static_cast<WORD>(height),
           reinterpret_cast<BYTE*>(bmp.data()));
  return bmp;
}

// errors_ is set from file_, which relies on file_ being declared first. Without `separateErrors`
// both are the same stream, so the two kinds of text stay in the order printed.
ConsoleCapture::ConsoleCapture(bool separateErrors)
    : file_(std::tmpfile()), errors_(separateErrors ? std::tmpfile() : file_) {
  Console = file_;
  Diagnostics = errors_;
}

ConsoleCapture::~ConsoleCapture() {
  // The globals are cleared before the streams close, so nothing prints to a closed file. They
  // become null, not their former values, so an outer capture is not resumed.
  Console = Diagnostics = nullptr;
  if (errors_ != file_) std::fclose(errors_);
  std::fclose(file_);
}

static std::string Contents(std::FILE* file) {
  std::fflush(file);
  // The stream stands at its end between calls, so its position is the length of all text so far.
  // The seek at the bottom restores that, and C also requires such a call between reading and
  // writing again.
  long end = std::ftell(file);
  std::string out(static_cast<std::size_t>(end), '\0');
  std::rewind(file);
  std::size_t got = std::fread(out.data(), 1, out.size(), file);
  out.resize(got);
  std::fseek(file, 0, SEEK_END);
  return out;
}

std::string ConsoleCapture::text() { return Contents(file_); }

std::string ConsoleCapture::errors() { return errors_ == file_ ? "" : Contents(errors_); }

std::FILE* OpenText(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

std::string SourcePath(const std::string& relative) {
  return std::string(PIBLEV_SOURCE_DIR) + "/" + relative;
}

std::string RealDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(dir, error);
  return error ? dir : real.string();
}

static std::string Count(long count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string Wrote(const std::string& name, const std::string& file, int levels, int warnings) {
  // For a file of 81 bytes the pack is 6 and the room 32767 - 6 = 32761.
  const long pack = static_cast<long>(file.size()) - 75;  // the file holds 75 bytes around it
  return "piblev: wrote \"" + name + "\": " + Count(levels, "level") + ", " +
         std::to_string(file.size()) + " bytes, with room for " + std::to_string(32767 - pack) +
         " more bytes in the pack; " + Count(warnings, "warning") + "\n";
}

std::string NothingWritten(const std::string& name, const std::string& why, int warnings) {
  return "piblev: nothing written to \"" + name + "\": " + why + " (" + Count(warnings, "warning") +
         ")\n";
}
