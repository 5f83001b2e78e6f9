// The paint editor's call into the script reader: the three picture names
// each level of a chain uses, the strip's carried from level to level as
// the build carries it.
#include <emscripten.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/piblev.h"
#include "core/record.h"
#include "driver/chain.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/script.h"

// A chain longer than this is no chain the page edits.
constexpr int kMostLevels = 256;

extern "C" {

/// Reads the chain that starts with the script `first` (in the working
/// directory) as the builder reads its scripts, statements only: one line
/// "SCRIPT\tLOOK\tHARD\tWAVE\n" a level, the names as the scripts give them
/// (a script that names no strip uses the one before it). The chain ends at
/// a script that can't be opened, that the reader stops in, or that comes
/// again. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* paint_chain_pictures(const char* first) {
  static std::string lines;
  lines.clear();
  const ConsoleSink quiet{[](void*, TextKind, const char*, std::size_t) {}, nullptr};
  ResetBuildState();
  SetConsoleSink(&quiet);
  std::string script = first;
  std::string seen = "\n";
  for (int level = 0; level < kMostLevels && !script.empty(); ++level) {
    if (seen.find("\n" + script + "\n") != std::string::npos) break;
    seen += script + "\n";
    std::FILE* file = std::fopen(script.c_str(), "rb");
    if (!file) break;
    ClearLevelRecord();
    In = file;
    SetScriptName(script.c_str());
    BYTE generate = 0;
    const bool read = ReadStatements(&generate);
    std::fclose(file);
    In = nullptr;
    if (!read) break;
    lines += script + "\t" + Look + "\t" + Hard + "\t" + Wave + "\n";
    script = Next;
  }
  SetConsoleSink(nullptr);
  ResetBuildState();
  return lines.c_str();
}

}  // extern "C"
