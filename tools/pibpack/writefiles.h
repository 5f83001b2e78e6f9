// Writing the files a command makes: never through a link, never half done.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class HeldSignals;

/// A file a command means to write, with its whole content.
struct OutputFile {
  std::string path;
  std::string bytes;
};

/// Writes `bytes` into a new temporary file in the directory of `path` and
/// renames it over `path`, so that a link standing there is replaced, not
/// followed, and a failed write leaves no file behind. False, with
/// "path: reason" in *error, when the file can't be written.
bool WriteFileSafely(const std::string& path, const std::string& bytes, std::string* error);

/// Writes all `files` or none. A file that already holds the same bytes is
/// left as it is; a different file, a link or a special file in the way is
/// replaced only with `force`, and a directory never. False, with one line
/// per file in *problems ("path: reason"), when any stands in the way or a
/// write fails; nothing of it is written then.
bool WriteOutputFiles(const std::vector<OutputFile>& files, bool force,
                      std::vector<std::string>* problems);

/// The files of WriteOutputFiles given one by one, from several threads at
/// once if need be, so that each is written while the next is still being
/// made. Interrupts wait from the set's making to its end: make it before
/// the threads that stage its files. A set not finished leaves nothing.
class OutputSet {
 public:
  OutputSet(std::size_t count, bool force);
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  /// Looks at the name of file `i` (of `count`, each once, `file.path` kept until
  /// the end) and, when nothing stands in the way of any file so far, writes
  /// the bytes under a hidden name beside it.
  void Stage(std::size_t i, const OutputFile& file);
  /// True when an interrupt waits: the files still to be made need not be.
  bool Interrupted() const;
  /// Puts every staged file in place, or, when any name had something in the
  /// way or a write failed, none: false then, with the problems as
  /// WriteOutputFiles tells them.
  bool Finish(std::vector<std::string>* problems);

 private:
  struct Staged {
    const OutputFile* file = nullptr;
    std::string problem;  // something in the way of the name
    std::string failure;  // why the write failed
    std::string temporary;
    bool written = false;
  };
  void DiscardTemporaries();

  bool force_;
  std::vector<Staged> staged_;
  std::atomic<bool> inTheWay_{false};
  std::atomic<std::size_t> firstFailure_{~std::size_t{0}};  // the first file whose write failed
  std::unique_ptr<HeldSignals> held_;
};
