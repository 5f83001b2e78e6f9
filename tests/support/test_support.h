// Helpers shared by the tests: scratch directories, fixtures, captured output
// and whole runs of the piblev program.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/piblev.h"

/// A fresh directory under /tmp, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
/// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

/// A 16-colour BMP as WriteBMP writes it; `pixel(x, y)` gives the index.
std::string MakeBmp(int width, int height, const std::function<int(int, int)>& pixel);

/// Collects everything the builder prints while it lives; with
/// `separateErrors` the added lines (standard error) go to errors() instead.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool separateErrors = false);
  ~ConsoleCapture();
  std::string text();
  std::string errors();

 private:
  std::FILE* file_;
  std::FILE* errors_;
};

/// A read stream over `text` (what a script file holds).
std::FILE* OpenText(const std::string& text);

struct RunResult {
  int status;          ///< exit status, or 128 + signal
  std::string output;  ///< standard output, and standard error unless kept apart
  long bytesRead;      ///< bytes the program read (rchar), -1 when unknown
  std::string errors;  ///< standard error, when RunOptions::separateErrors
};

/// Exit status of a run that could not drop root's privileges, or whose
/// program's copy user nobody could not start (a /tmp mounted noexec).
constexpr int kCannotDropPrivileges = 125;

struct RunOptions {
  /// A run started by root runs as user nobody, so that file permissions apply.
  bool unprivileged = false;
  /// When set, the largest file the run may write, in bytes.
  long fileSizeLimit = -1;
  /// Standard output is a pipe whose reader has gone (output is then empty).
  bool consoleGone = false;
  /// Standard error goes to RunResult::errors instead of joining the output.
  bool separateErrors = false;
  /// The program to run, when not the one built.
  std::string program = {};
};

/// In a child about to run a program under test: the hang guard (a minute,
/// then SIGALRM), the file size limit and, for root, the switch to user
/// nobody; exits with 126 or kCannotDropPrivileges where that fails.
void LimitTestChild(long fileSizeLimit, bool unprivileged);

/// `program`, or for a run that root starts as nobody a copy of it that
/// nobody may reach: the build tree may lie in a directory only its owner
/// enters (a clone under `mktemp -d`, or in root's home). Made once per
/// program and removed at exit; `program` itself when no copy can be made.
std::string ProgramForRun(const std::string& program, bool unprivileged);

/// Runs `path` with `argv` in a child set up by LimitTestChild; exits with
/// 127 where it can't, or with kCannotDropPrivileges where an unprivileged
/// run can't because the file system is mounted noexec.
[[noreturn]] void ExecTestChild(const std::string& path, char* const argv[], bool unprivileged);

/// Runs the piblev program with `args` in directory `dir`, feeding `input`.
/// A run that hangs is killed after a minute (status 128 + SIGALRM).
RunResult RunPiblev(const std::vector<std::string>& args, const std::string& dir,
                    const std::string& input = "", const RunOptions& options = {});

/// The path of a file in the source tree.
std::string SourcePath(const std::string& relative);

/// `dir` as the program sees it, links resolved (for "looked for in").
std::string RealDirectory(const std::string& dir);

/// The line that ends a build which wrote `file` (its bytes) as `name`.
std::string Wrote(const std::string& name, const std::string& file, int levels, int warnings = 0);

/// The line that ends a build which wrote nothing to `name`, and why.
std::string NothingWritten(const std::string& name, const std::string& why, int warnings = 0);
