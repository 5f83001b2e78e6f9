// piblev --watch: build, wait for a script or picture of the chain to change,
// build again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/chain.h"
#include "report/console.h"

/// True when the command line asks for --watch (before any "--").
bool WatchRequested(int ArgCount, char** Args);

/// Builds the command line without --watch and --render DIR, then waits until
/// a file that build read (a script of the chain, a picture a script names,
/// or one it failed to find) changes, builds again, and so on until SIGINT
/// or SIGTERM. Each build prints one line on standard error, after the
/// build's warnings and errors; the progress texts are left out. A failed
/// build leaves the output of the last good one. No positions are picked: a
/// script with `generate` is built with the positions it gives. With
/// --render DIR, `pibpack render` (the one beside piblev, else the one on the
/// PATH) refreshes the sheets in DIR after each good build. Returns 0 when a
/// signal ended it, 2 for a wrong command line, 1 when the first build found
/// no script to watch or watching fails. Files are watched by their names,
/// through directories that come and go; a file written to is built once it
/// is closed; while the directory the builds work in is gone, the watch
/// waits for it.
int RunWatch(int ArgCount, char** Args);

/// The files one build of a chain read or looked for, from its levels: each
/// level's script, the pictures it names and its next script (which may not
/// be there yet), each once, absolute and without "." or "..", in the order
/// the build came to them.
class ChainFiles {
 public:
  /// Notes the files of `level`, whose relative names are taken from
  /// `directory` (absolute: where the build works; empty when unknown, and
  /// then only absolute names are noted).
  void Add(const LevelReport& level, const std::filesystem::path& directory);

  const std::vector<std::filesystem::path>& files() const { return files_; }
  bool Has(const std::filesystem::path& file) const { return known_.count(file) != 0; }
  /// The directories that hold the files, each once, in the files' order.
  std::vector<std::filesystem::path> Directories() const;
  /// Where the first level was built (empty before it, or when unknown).
  const std::filesystem::path& directory() const { return directory_; }

 private:
  void Note(const char* name, const std::filesystem::path& directory);

  std::vector<std::filesystem::path> files_;
  std::set<std::filesystem::path> known_;
  std::filesystem::path directory_;
};

/// What one build of the watch printed, kept to be handed on after it: the
/// build's texts but its progress texts and banner, and apart from them the
/// line that sums the build up.
class BuildTexts {
 public:
  BuildTexts() = default;
  BuildTexts(const BuildTexts&) = delete;
  BuildTexts& operator=(const BuildTexts&) = delete;

  /// Takes the build's texts (ChainOptions::console).
  const ConsoleSink* texts() const { return &texts_; }
  /// Takes the closing summary (around FinishBuild).
  const ConsoleSink* summary() const { return &summary_; }

  /// The lines of the build's texts, without carriage returns; empty lines
  /// are left out.
  std::vector<std::string> Lines() const;
  /// The summary without its "piblev: " and its line end; empty when none came.
  std::string Summary() const;

 private:
  static void TakeText(void* context, TextKind kind, const char* text, std::size_t length);
  static void TakeSummary(void* context, TextKind kind, const char* text, std::size_t length);

  std::string text_;
  std::string summaryText_;
  ConsoleSink texts_{TakeText, this};
  ConsoleSink summary_{TakeSummary, this};
};

/// One build of `Args`, a command line without the watch's own options, as
/// a watch builds: no positions picked, no key waited for. What the build
/// prints goes to `texts`, the files it read to `files`; `placed`, when
/// given, tells whether a new pack is in place of the output. Returns the
/// build's exit status (2 for a wrong command line, 0 for --help).
int BuildForWatch(int ArgCount, char** Args, ChainFiles* files, BuildTexts* texts,
                  bool* placed = nullptr);
