// What a command reads: a pack file, or a level script whose chain is built
// in memory exactly as piblev builds it.
#include "source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "core/record.h"
#include "driver/chain.h"
#include "output/tifile.h"
#include "script/script.h"

namespace {

// What the build prints, its texts and its added lines in the order they
// came, handed on to standard error after each level, named by the script
// they are about; the progress texts and the banner are left out.
class HandedOn {
 public:
  ConsoleSink sink{Take, this};

  /// Hands on what was printed since the last call, each line after
  /// "pibpack: NAME: " unless it names its place itself ("NAME:LINE:...").
  void HandOn(const std::string& name) {
    std::string line;
    for (char c : text_ + "\n") {
      if (c != '\n') {
        if (c != '\r') line += c;
        continue;
      }
      if (line.rfind(name + ":", 0) == 0)
        std::cerr << Utf8(line) << "\n";
      else if (!line.empty())
        Complain(name + ": " + Utf8(line));
      line.clear();
    }
    text_.clear();
  }

 private:
  static void Take(void* context, TextKind kind, const char* text, std::size_t length) {
    if (kind != TextKind::kProgress) static_cast<HandedOn*>(context)->text_.append(text, length);
  }
  std::string text_;
};

// A chain build's view of its levels, for the loaded pack.
struct ChainWatch {
  HandedOn console;
  LoadedPack* loaded;
  std::string lastScript;  // the last level's, empty before the first
  bool lastBuilt = false;
};

void HearLevel(void* context, const LevelReport& level) {
  auto& watch = *static_cast<ChainWatch*>(context);
  watch.loaded->scripts.push_back(level.script);
  watch.console.HandOn(level.script);
  // Where the level's values stand, for the checks to point at.
  auto& statements = watch.loaded->statements.emplace_back();
  auto remember = [&](const char* keyword) {
    TextPosition at = KeywordStatement(keyword);
    if (at.line) statements[keyword] = {at.line, at.column};
  };
  for (int slot = 0; slot < kParamCount; ++slot) remember(ScriptVal[slot]);
  remember("description");
  if (!level.built)
    Complain(std::string(level.script) + ": piblev stops at this script (level " +
             std::to_string(level.number) + ")");
  watch.lastScript = level.script;
  watch.lastBuilt = level.built;
}

}  // namespace

bool IsPackFile(const std::string& path, const std::vector<BYTE>& bytes) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".86s") == 0) return true;
  static const char kStart[] = "**TI";
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kStart, 4) == 0) return true;
  std::size_t head = std::min<std::size_t>(bytes.size(), 4096);
  return std::find(bytes.begin(), bytes.begin() + static_cast<long>(head), 0) !=
         bytes.begin() + static_cast<long>(head);
}

bool BuildChain(const std::string& path, const std::vector<BYTE>& bytes,
                const FileIdentity& identity, LoadedPack* loaded) {
  ResetBuildState();
  loaded->scripts.clear();
  ChainWatch watch;
  watch.loaded = loaded;
  const MemoryScript first{path.c_str(), bytes.data(), bytes.size(), identity};
  ChainOptions options;
  options.script = path.c_str();
  options.keyWait = false;  // a preview never waits for a key
  options.memory = &first;
  options.console = &watch.console.sink;
  options.level = HearLevel;
  options.context = &watch;
  ChainResult result;
  const bool built = BuildChain(options, &result);
  // What came after the last level: a next script that can't be opened is
  // told at the script that names it, the pack's own test at the chain.
  watch.console.HandOn(watch.lastBuilt && !built ? watch.lastScript : path);
  if (!built) return false;
  std::vector<BYTE> file(kFileOverhead + result.packLength);
  if (!CopyPackFile(file.data(), file.size())) {
    Complain(path + ": the pack can't be made in memory: " + std::strerror(errno));
    return false;
  }
  loaded->readerWarnings = result.warnings;
  loaded->path = path;
  loaded->bytes = std::move(file);
  ParsePack(loaded);
  return true;
}

bool LoadSource(const std::string& path, LoadedPack* loaded, bool scripts) {
  std::vector<BYTE> bytes;
  std::string error;
  InputStatus info{};
  if (!ReadWhole(path, &bytes, &error, &info)) {
    Complain(error);
    return false;
  }
  if (!IsPackFile(path, bytes)) {
    if (scripts) return BuildChain(path, bytes, info.identity, loaded);
    Complain(path +
             ": a level script, not a pack file; this command reads the packs piblev "
             "writes (render, show, info and check also take a script)");
    return false;
  }
  loaded->path = path;
  loaded->bytes = std::move(bytes);
  ParsePack(loaded);
  return true;
}
