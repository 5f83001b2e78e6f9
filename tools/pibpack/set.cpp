// pibpack set: values written into a level script where its statements stand.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/platform.h"
#include "script/rewrite.h"

namespace {

// The whole of the file `path`, and which file it is; false (reported) when
// it can't be read.
bool ReadScriptFile(const std::string& path, std::string* bytes, FileIdentity* identity) {
  // The zeroed status is filled by the open, so the kind and identity below belong to the very
  // file being read, not to a second look at the path.
  InputStatus status{};
  std::FILE* file = OpenInputFile(path.c_str(), "rb", &status);
  if (!file) {
    Complain("can't read \"" + path + "\": " + std::strerror(errno));
    return false;
  }
  if (!status.regular) {
    std::fclose(file);
    Complain("\"" + path + "\" is not a regular file, which is all that can be rewritten");
    return false;
  }
  *identity = status.identity;
  char block[1 << 16];
  // A zero count means either the end of the file or a read error; only ferror tells them apart.
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes->append(block, got);
  const bool failed = std::ferror(file);
  // Saved before fclose, which may set errno itself.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    Complain("can't read \"" + path + "\": " + std::strerror(error));
    return false;
  }
  return true;
}

// Splits the notes at line feeds and reports each line under the script's path. A last line needs
// no line feed, and one that has it adds no empty report: "a\nb" and "a\nb\n" both give two. Empty
// notes print nothing.
void ShowNotes(const std::string& path, const char* notes) {
  for (const char* line = notes; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    Complain(path + ": " + std::string(line, end));
    line = *end ? end + 1 : end;
  }
}

}  // namespace

int RunSet(const std::string& path, const std::vector<std::string>& given, bool dropGenerate,
           bool dryRun) {
  // KEY=VALUE: the key up to the first "=", the value all behind it.
  std::vector<Assignment> assignments;
  std::vector<std::string> keys;
  // The assignments keep raw pointers into these strings. Without the reservation a growing vector
  // would move them, and the c_str() of a short key, stored inside the string object, would
  // dangle.
  keys.reserve(given.size());
  for (const std::string& text : given) {
    // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c", and "a=" gives an empty
    // value; "=b" has no key and is refused.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      Complain("\"" + text + "\" is no KEY=VALUE");
      return 2;
    }
    keys.push_back(text.substr(0, equals));
    assignments.push_back({keys.back().c_str(), text.c_str() + equals + 1});
  }
  std::string script;
  FileIdentity identity{};
  if (!ReadScriptFile(path, &script, &identity)) return 1;
  std::vector<char> out(RewriteRoom(script.size(), assignments.data(), assignments.size()));
  RewriteResult result{};
  RewriteOptions options;
  options.dropGenerate = dropGenerate;
  // A refused value exits with 2, like a malformed argument; any other failure exits with 1. Notes
  // are shown either way.
  if (!RewriteScript(script.data(), script.size(), assignments.data(), assignments.size(), options,
                     out.data(), out.size(), &result)) {
    ShowNotes(path, result.notes);
    if (result.valueRefused) {
      Complain(path + ": " + result.reason);
      return 2;
    }
    Complain(path + ": " + result.reason + "; the script is left as it is");
    return 1;
  }
  ShowNotes(path, result.notes);
  // Comes before the comparison below, so a dry run prints the script even when nothing would
  // change.
  if (dryRun) {
    if (std::fwrite(out.data(), 1, result.length, stdout) != result.length ||
        std::fflush(stdout) != 0) {
      Complain(std::string("can't write the script to standard output: ") + std::strerror(errno));
      return 1;
    }
    return 0;
  }
  // Lengths are compared first, which keeps memcmp within both buffers.
  if (result.length == script.size() && std::memcmp(out.data(), script.data(), script.size()) == 0)
    return 0;  // it holds these values already: nothing to write
  bool ownerKept = true;
  if (!ReplaceWhole(path.c_str(), identity, script.data(), script.size(), out.data(),
                    static_cast<unsigned>(result.length), &ownerKept)) {
    // Taken at once, since building the message could change errno.
    const int error = errno;
    Complain("can't rewrite \"" + path + "\": " + AppendFailure(error) +
             "; the script is left as it is");
    return 1;
  }
  if (!ownerKept)
    Complain("warning: \"" + path +
             "\" is rewritten, but it is now yours: its owner and group could not be kept");
  return 0;
}
