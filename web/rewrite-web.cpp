// The page's way into the script rewriter: values set in a script of the
// in-memory file system, as `pibpack set` sets them in a file.
//
//   int web_rewrite(const char* script_path, const char* assignments,
//                   const char* out_path)
//
// script_path  the script to read (up to 64 KiB).
// assignments  "KEY=VALUE" lines, each ended by "\n" (a "\r" before it is
//              dropped): a keyword and its value as the script writes it,
//              e.g. "startx1=24\ndescription=Over the hill\n". The line
//              "generate=off" removes the script's generate statements, so
//              that the positions set are kept rather than picked.
// out_path     where the new script goes: written beside and renamed over,
//              so that it is whole or not there; it may be script_path.
//
// Returns 0 when out_path holds the new script, 2 when an assignment is
// refused (a keyword that is none, a value the reader would not take as
// given), 1 when the script can't be read or rewritten or out_path can't be
// written. Either way /tmp/rewrite-notes.txt holds the notes, one a line
// (statements merged, keywords added, ...), and on failure a last line
// "error: " and the reason. Nothing is written to out_path on failure.
#include <emscripten.h>

#include <cstdio>
#include <cstring>

#include "script/rewrite.h"

namespace {

constexpr char kNotesFile[] = "/tmp/rewrite-notes.txt";
constexpr std::size_t kMaxScript = 1 << 16;
constexpr int kMaxAssignments = 64;

char Script[kMaxScript + 1];
char Out[2 * kMaxScript];
char Lines[kMaxScript];  // the assignments, cut into keys and values
Assignment Given[kMaxAssignments];
RewriteResult Result;

// The notes and, when `reason` is given, the reason; then the status.
int Finish(int status, const char* notes, const char* reason) {
  if (std::FILE* file = std::fopen(kNotesFile, "w")) {
    std::fputs(notes, file);
    if (reason) std::fprintf(file, "error: %s\n", reason);
    std::fclose(file);
  }
  return status;
}

// The script's bytes into Script; false when it can't be read or is too long.
bool ReadScript(const char* path, std::size_t* length) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  *length = std::fread(Script, 1, sizeof Script, file);
  const bool read = !std::ferror(file) && *length <= kMaxScript;
  std::fclose(file);
  return read;
}

// `bytes` into `path` whole: a file beside it first, then renamed over it.
bool WriteWhole(const char* path, const char* bytes, std::size_t length) {
  char beside[512];
  if (std::snprintf(beside, sizeof beside, "%s.rewrite-new", path) >= int(sizeof beside))
    return false;
  std::FILE* file = std::fopen(beside, "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes, 1, length, file) == length;
  written = std::fclose(file) == 0 && written;
  if (written && std::rename(beside, path) == 0) return true;
  std::remove(beside);
  return false;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int web_rewrite(const char* script_path, const char* assignments,
                                     const char* out_path) {
  RewriteOptions options;
  int count = 0;
  const std::size_t size = std::strlen(assignments);
  if (size >= sizeof Lines) return Finish(2, "", "the assignments are too long");
  std::memcpy(Lines, assignments, size + 1);
  for (char* line = Lines; *line;) {
    char* end = std::strchr(line, '\n');
    char* next = end ? end + 1 : line + std::strlen(line);
    if (end) *end = '\0';
    std::size_t length = std::strlen(line);
    if (length && line[length - 1] == '\r') line[--length] = '\0';
    if (length) {
      char* equals = std::strchr(line, '=');
      if (!equals || equals == line) return Finish(2, "", "an assignment is no KEY=VALUE line");
      *equals = '\0';
      if (!std::strcmp(line, "generate") && !std::strcmp(equals + 1, "off")) {
        options.dropGenerate = true;
      } else {
        if (count == kMaxAssignments) return Finish(2, "", "too many values are given");
        Given[count++] = Assignment{line, equals + 1};
      }
    }
    line = next;
  }
  std::size_t length = 0;
  if (!ReadScript(script_path, &length))
    return Finish(1, "", "the script can't be read, or is longer than 64 KiB");
  if (!RewriteScript(Script, length, Given, static_cast<std::size_t>(count), options, Out,
                     sizeof Out, &Result))
    return Finish(Result.valueRefused ? 2 : 1, Result.notes, Result.reason);
  if (!WriteWhole(out_path, Out, Result.length))
    return Finish(1, Result.notes, "the new script can't be written");
  return Finish(0, Result.notes, nullptr);
}

}  // extern "C"
