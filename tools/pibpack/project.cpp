// Opening a pack as a project to edit: its scripts and pictures as files.
#include "project.h"

#include <filesystem>
#include <iostream>
#include <sstream>

#include "commands.h"

namespace {

// Sends what is printed on a stream into a string while it lives.
class Captured {
 public:
  Captured(std::ostream& stream, std::ostringstream& into)
      : stream_(stream), saved_(stream.rdbuf(into.rdbuf())) {}
  ~Captured() { stream_.rdbuf(saved_); }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
};

}  // namespace

bool OpenProject(const std::string& pack, const std::string& dir, bool force, std::string* first,
                 std::string* messages) {
  std::ostringstream said;
  int status;
  LoadedPack loaded;
  {
    Captured out(std::cout, said), err(std::cerr, said);
    status = RunExtract(pack, dir, force);
    // Read again only to count the levels, which the extract has just done.
    if (status == 0 && !OpenPack(pack, 0, &loaded, false)) status = 1;
  }
  *messages = said.str();
  if (status != 0) return false;
  if (loaded.records.empty()) {
    *messages += "pibpack: " + pack + ": the pack holds no level to edit\n";
    return false;
  }
  const int count = static_cast<int>(loaded.records.size());
  *first = (std::filesystem::path(dir) / (ExtractedStem(1, count) + ".txt")).string();
  return true;
}
