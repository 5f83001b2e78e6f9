// Whole runs of the piblev program in a child process, on POSIX systems.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

// What a finished child read, from its /proc entry before it is reaped.
void LimitTestChild(long fileSizeLimit, bool unprivileged) {
  // A pending alarm survives execv, so it also covers the program that replaces this child.
  constexpr unsigned kHangGuardSeconds = 60;
  alarm(kHangGuardSeconds);  // a run that hangs fails its test instead of hanging it
  if (fileSizeLimit >= 0) {
    // Soft and hard limit are set alike, so a run without root's privileges can't raise it again.
    // A limit of 0 is a real limit; a negative one means none.
    rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (unprivileged && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. The last call must fail, because a setuid(0) that succeeds would show that root can
    // still be regained.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
        setuid(0) == 0)
      _exit(kCannotDropPrivileges);
  }
}

std::string ProgramForRun(const std::string& program, bool unprivileged) {
  if (!unprivileged || geteuid() != 0) return program;
  // One directory for the copies, which lives as long as the test program.
  static std::unique_ptr<ScratchDir> bin;
  // Maps a program's path to its copy. Each copy lies in a directory numbered by the map's size,
  // "0" for the first and "1" for the second, so two programs of the same file name don't collide.
  static std::map<std::string, std::string> copies;
  auto found = copies.find(program);
  if (found != copies.end()) return found->second;
  if (!bin) {
    bin = std::make_unique<ScratchDir>();
    chmod(bin->path().c_str(), 0755);
  }
  const std::string dir = *bin / std::to_string(copies.size());
  const std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
  std::error_code error;
  std::filesystem::create_directory(dir, error);
  chmod(dir.c_str(), 0755);
  // A failed copy is not entered in the map, so a later run of the same program tries again.
  if (!std::filesystem::copy_file(program, copy, error) || chmod(copy.c_str(), 0755) != 0)
    return program;
  return copies[program] = copy;
}

void ExecTestChild(const std::string& path, char* const argv[], bool unprivileged) {
  execv(path.c_str(), argv);
  // A copy on a file system mounted noexec: nobody can run it anywhere here.
  struct statvfs where {};
  // EACCES alone may also come from plain file permissions, so the mount flag decides. errno is
  // tested first, before statvfs can overwrite it.
  if (unprivileged && errno == EACCES && statvfs(path.c_str(), &where) == 0 &&
      (where.f_flag & ST_NOEXEC))
    _exit(kCannotDropPrivileges);
  _exit(127);
}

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
  // Done before the fork, so that the map of copies is filled in the parent and later runs find
  // it.
  std::string program = ProgramForRun(options.program.empty() ? PIBLEV_BINARY : options.program,
                                      options.unprivileged);
  pid_t child = fork();
  if (child == 0) {
    LimitTestChild(options.fileSizeLimit, options.unprivileged);
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Until here descriptors 1 and 2 share one open file and its offset, which keeps both streams
    // in the order written.
    if (options.separateErrors) dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    int pipeEnds[2];
    if (options.consoleGone && pipe(pipeEnds) == 0) {
      close(pipeEnds[0]);
      dup2(pipeEnds[1], 1);
    }
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ExecTestChild(program, argv.data(), options.unprivileged);
  }
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its /proc entry can still be read; the waitpid below
  // then reaps it.
  waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  long bytesRead = BytesRead(child);
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                   ReadFile(outPath), bytesRead,
                   options.separateErrors ? ReadFile(errPath) : std::string()};
  return result;
}
