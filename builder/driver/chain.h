// A whole build of a chain of level scripts in one call: the way every front
// end (the command line, the watch, pibpack, the web page) drives the builder.
#pragma once

#include <cstddef>

#include "core/piblev.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/diagnostics.h"

/// A script handed to the build in memory: opened in place of the file of
/// its name (a pipe read once, say).
struct MemoryScript {
  const char* name;       ///< the name the chain opens it by
  const BYTE* bytes;      ///< its text
  std::size_t size;       ///< its length
  FileIdentity identity;  ///< the file it came from, to stop a chain that comes back to it
};

/// What the build tells of each level of the chain, once its script was
/// opened, whether the level was built or the build stopped there.
struct LevelReport {
  int number;          ///< 1 for the first level
  const char* script;  ///< the script's name as the chain gives it
  bool built;          ///< compressed into the pack; false: the build stops at this level
  /// The file names the script gave (Look, Hard, Wave and Next).
  const char* look;
  const char* hard;
  const char* wave;
  const char* next;
  const BYTE* record;  ///< the level record, kRecordSize bytes (valid while the call runs)
  WORD streamStart;    ///< pack offset of the level's stream (when built)
  WORD streamEnd;      ///< pack offset of its end byte (when built)
};

/// How a chain is built and what the front end hears of it.
struct ChainOptions {
  const char* script = nullptr;  ///< the first script of the chain
  const char* output = nullptr;  ///< the file written; null: nothing is written
  bool check = false;            ///< nothing is written, though an output may be named
  bool strict = false;           ///< warnings stop the build after the script that has them
  bool pick = false;             ///< the designer picks the positions of a script with `generate`
  /// The note at the `generate` of a script whose positions are not picked
  /// (null: none).
  const char* unpickedNote = nullptr;
  bool keyWait = true;  ///< a picture that can't be opened waits for a key, as the program does
  std::FILE* answers = nullptr;  ///< where the answers to the appender come from (null: stdin)
  const MemoryScript* memory = nullptr;  ///< the first script's text, when not read from its file
  /// The 5120 plane bytes of level `level` in place of its pictures, which are
  /// then not read (null: the pictures are read).
  const BYTE* (*planes)(void* context, int level) = nullptr;
  /// Takes every text the build prints, in order (null: standard output and error).
  const ConsoleSink* console = nullptr;
  /// Hears every message about a place in a script, as data too.
  void (*diagnostic)(void* context, const Diagnostic& diagnostic) = nullptr;
  /// Hears each level of the chain (LevelReport).
  void (*level)(void* context, const LevelReport& level) = nullptr;
  void* context = nullptr;  ///< handed to the three calls above
};

/// What a chain build came to.
struct ChainResult {
  bool built = false;          ///< every level built, checked, and the file written and confirmed
  int levels = 0;              ///< levels built
  const BYTE* pack = nullptr;  ///< the pack, `packLength` bytes (BufO)
  WORD packLength = 0;
  long fileSize = 0;       ///< the TI-86 file's length
  long room = 0;           ///< pack bytes still free
  int warnings = 0;        ///< warnings of the build
  bool picksLost = false;  ///< positions picked but not saved in their script
  const char* name = "";   ///< the calculator variable's name
  char reason[512] = "";   ///< why the build failed, when not built
  /// Not built, though the file is in place of the output: what failed came
  /// after (`reason`).
  bool placed = false;
};

/// Builds the chain that starts with `options.script`: every level read,
/// imported and compressed, the pack checked, and the file written, checked
/// and put in place when an output is given. Prints the build's console
/// texts and its messages (through `options.console` when given), but not
/// the last line that sums the build up, which is the front end's.
/// False when the build stopped; `result->reason` says why.
bool BuildChain(const ChainOptions& options, ChainResult* result);

/// The program's version.
extern const char kVersion[];

/// Puts every part of the builder back as at program start, in the order
/// they depend on each other.
void ResetBuildState();
