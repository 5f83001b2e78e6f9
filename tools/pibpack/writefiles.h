// Writing the files a command makes: never through a link, never half done.
#pragma once

#include <string>
#include <vector>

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
