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

#include "bmpwrite.h"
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
