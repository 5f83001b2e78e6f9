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
#include "compress/selftest.h"
#include "core/level.h"
#include "core/stop.h"
#include "output/tifile.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/script.h"
#include "vga.h"

namespace {

// The texts of every build; a preview passes on only what is out of the ordinary.
const char* const kProgressTexts[] = {
    "Scanning script...\r\n",
    "Loading 320x200x256 VGA mode...\r\n",
    "Compressing the data...\r\n",
    "Testing for valid decompression...\r\n",
};

// What the build prints, its texts and its added lines in the order they came,
// caught in a file and handed on to standard error after each level, named by
// the script they are about.
class CaughtConsole {
 public:
  CaughtConsole() : file_(std::tmpfile()), console_(Console), diagnostics_(Diagnostics) {
    if (file_) Console = Diagnostics = file_;
  }
  ~CaughtConsole() {
    Console = console_;
    Diagnostics = diagnostics_;
    if (file_) std::fclose(file_);
  }
  CaughtConsole(const CaughtConsole&) = delete;
  CaughtConsole& operator=(const CaughtConsole&) = delete;

  /// Hands on what was printed since the last call, each line after
  /// "pibpack: NAME: " unless it names its place itself ("NAME:LINE:...").
  void HandOn(const std::string& name) {
    if (!file_) return;
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
      text.append(chunk, got);
    std::rewind(file_);
    if (ftruncate(fileno(file_), 0) != 0) return;
    for (const char* progress : kProgressTexts)
      for (std::size_t at; (at = text.find(progress)) != std::string::npos;)
        text.erase(at, std::strlen(progress));
    std::string line;
    for (char c : text + "\n") {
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
  }

 private:
  std::FILE* file_;
  std::FILE* console_;
  std::FILE* diagnostics_;
};

// The level's statements and pictures; positions are never picked here.
const LevelSteps kPreviewSteps = {Process, nullptr};

// A file holding `bytes`, read from its start; null when none can be made.
std::FILE* FileOf(const std::vector<BYTE>& bytes) {
  std::FILE* file = std::tmpfile();
  if (!file) return nullptr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::fclose(file);
    return nullptr;
  }
  std::rewind(file);
  return file;
}

// The pack file piblev writes for the AtO bytes of BufO, made in memory.
bool PackFileBytes(std::vector<BYTE>* bytes) {
  Out = std::tmpfile();
  if (!Out) return false;
  WritePackFile();
  bool written = std::fflush(Out) == 0 && !std::ferror(Out);
  std::rewind(Out);
  bytes->clear();
  BYTE chunk[8192];
  for (std::size_t got; written && (got = std::fread(chunk, 1, sizeof chunk, Out)) > 0;)
    bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(Out);
  Out = nullptr;
  return written;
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
  vga_setkeywait(false);  // a preview never waits for a key
  CaughtConsole console;
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  loaded->scripts.clear();
  std::vector<FileIdentity> seen;
  std::string script = path, namedBy;
  bool built = true;
  for (int level = 1;; ++level) {
    InputStatus info{};
    if (level == 1) {
      In = FileOf(bytes);
      info.identity = identity;
    } else {
      In = OpenInputFile(Next, "rb", &info);  // Next names it until the level is read
    }
    // Told as piblev tells it, at the statement that named the script.
    if (!In) {
      ReportCantOpen(Next, errno);
      console.HandOn(namedBy);
      built = false;
      break;
    }
    if (std::find(seen.begin(), seen.end(), info.identity) != seen.end()) {
      std::fclose(In);
      In = nullptr;
      ReportAt(StatementOf(Next), Severity::kError,
               "the script \"%s\" comes again in the chain, which would never end", Shorten(Next));
      console.HandOn(namedBy);
      built = false;
      break;
    }
    seen.push_back(info.identity);
    loaded->scripts.push_back(script);
    SetScriptName(script.c_str());
    built = BuildLevel(level, script.c_str(), path.c_str(), kPreviewSteps);
    console.HandOn(script);
    // Where the level's values stand, for the checks to point at.
    auto& statements = loaded->statements.emplace_back();
    auto remember = [&](const char* keyword) {
      TextPosition at = KeywordStatement(keyword);
      if (at.line) statements[keyword] = {at.line, at.column};
    };
    for (int slot = 0; slot < kParamCount; ++slot) remember(ScriptVal[slot]);
    remember("description");
    if (!built) {
      Complain(script + ": piblev stops at this script (level " + std::to_string(level) + ")");
      break;
    }
    if (!Next[0]) break;
    namedBy = script;
    script = Next;
  }
  if (built) {
    BufO[AtO] = 0;
    AtO = static_cast<SWORD>(AtO + 1);
    built = RunSelfTest();
    console.HandOn(path);
  }
  std::vector<BYTE> file;
  if (built && !PackFileBytes(&file)) {
    Complain(path + ": the pack can't be made in memory: " + std::strerror(errno));
    built = false;
  }
  ResetStop();
  if (!built) return false;
  loaded->readerWarnings = WarningCount();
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
