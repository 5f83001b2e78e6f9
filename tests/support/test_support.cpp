// Helpers shared by the tests: scratch directories, fixtures, captured output
// and whole runs of the piblev program.
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "console.h"

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/piblev-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

static void PutLE(std::string& out, unsigned value, int size) {
  for (int i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string MakeBmp(int width, int height, const std::function<int(int, int)>& pixel) {
  int rowBytes = (width / 2 + 3) / 4 * 4;
  std::string out = "BM";
  PutLE(out, 118 + rowBytes * height, 4);
  PutLE(out, 0, 4);
  PutLE(out, 118, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<unsigned>(width), 4);
  PutLE(out, static_cast<unsigned>(height), 4);
  PutLE(out, 1, 2);
  PutLE(out, 4, 2);
  PutLE(out, 0, 4);
  PutLE(out, static_cast<unsigned>(rowBytes * height), 4);
  PutLE(out, 2835, 4);
  PutLE(out, 2835, 4);
  PutLE(out, 16, 4);
  PutLE(out, 0, 4);
  for (int i = 0; i < 16; ++i) PutLE(out, i * 0x111111u, 4);
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; x += 2)
      row += static_cast<char>((pixel(x, y) & 15) << 4 | (pixel(x + 1, y) & 15));
    row.resize(static_cast<std::size_t>(rowBytes), '\0');
    out += row;
  }
  return out;
}

ConsoleCapture::ConsoleCapture() : file_(std::tmpfile()) { Console = Diagnostics = file_; }

ConsoleCapture::~ConsoleCapture() {
  Console = Diagnostics = nullptr;
  std::fclose(file_);
}

std::string ConsoleCapture::text() {
  std::fflush(file_);
  long end = std::ftell(file_);
  std::string out(static_cast<std::size_t>(end), '\0');
  std::rewind(file_);
  std::size_t got = std::fread(out.data(), 1, out.size(), file_);
  out.resize(got);
  std::fseek(file_, 0, SEEK_END);
  return out;
}

std::FILE* OpenText(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

// What a finished child read, from its /proc entry before it is reaped.
static long BytesRead(pid_t child) {
  std::ifstream io("/proc/" + std::to_string(child) + "/io");
  std::string key;
  long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

RunResult RunPiblev(const std::vector<std::string>& args, const std::string& dir,
                    const std::string& input, const RunOptions& options) {
  ScratchDir io;
  std::string inPath = io / "stdin";
  std::string outPath = io / "stdout";
  std::string errPath = io / "stderr";
  WriteFile(inPath, input);
  if (options.unprivileged) chmod(io.path().c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    constexpr unsigned kHangGuardSeconds = 60;
    alarm(kHangGuardSeconds);  // a hung build fails its test instead of hanging it
    if (options.fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                   static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (options.unprivileged && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
          setuid(0) == 0)
        _exit(kCannotDropPrivileges);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (options.separateErrors) dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    int pipeEnds[2];
    if (options.consoleGone && pipe(pipeEnds) == 0) {
      close(pipeEnds[0]);
      dup2(pipeEnds[1], 1);
    }
    std::vector<char*> argv;
    std::string program = PIBLEV_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  long bytesRead = BytesRead(child);
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                   ReadFile(outPath), bytesRead,
                   options.separateErrors ? ReadFile(errPath) : std::string()};
  return result;
}

std::string SourcePath(const std::string& relative) {
  return std::string(PIBLEV_SOURCE_DIR) + "/" + relative;
}
