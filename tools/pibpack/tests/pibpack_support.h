// Helpers for pibpack's tests: runs of both programs and fixture levels.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

struct ProgramRun {
  int status;       ///< exit status, or 128 + signal
  std::string out;  ///< standard output
  std::string err;  ///< standard error
};

struct ProgramOptions {
  /// Standard input: a pipe that carries `input`, or else /dev/null.
  bool inputPipe = false;
  std::string input;
  /// When set, the largest file the run may write, in bytes.
  long fileSizeLimit = -1;
  /// A run started by root runs as user nobody, so that file permissions apply.
  bool unprivileged = false;
};

/// Runs `program` with `args` in `dir`. A run that hangs is killed after a
/// minute (status 128 + SIGALRM).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const ProgramOptions& options = {});
inline ProgramRun RunPibpack(const std::vector<std::string>& args, const std::string& dir,
                             const ProgramOptions& options = {}) {
  return RunProgram(PIBPACK_BINARY, args, dir, options);
}

/// Palette index of the fixtures' look picture at (x, y): every index 0-15 in
/// bands, so that all four shades and the indexes that count as white occur.
int FixtureLook(int x, int y);
/// The fixtures' hardness picture: solid below a slope, with holes.
int FixtureHard(int x, int y);
/// The fixtures' animation strip, separator columns included.
int FixtureAnim(int x, int y);

/// Writes look.bmp, hard.bmp and anim.bmp of the fixture pictures into `dir`.
void WriteFixtureBitmaps(const std::string& dir);

/// The bitmap lines a fixture script starts with.
extern const char kFixturePictures[];

/// Builds `scripts` (file name, text), the first one first, with piblev in a
/// new directory under `dir` and returns the pack file's path ("" on failure).
std::string BuildPack(const ScratchDir& dir,
                      const std::vector<std::pair<std::string, std::string>>& scripts,
                      const std::string& name = "pack.86s");

/// Extracts `pack` into `dir`/extract and builds it again there; returns
/// the extract run and the rebuilt file's bytes.
struct RoundTrip {
  ProgramRun extract;
  ProgramRun rebuild;
  std::string rebuilt;
};
RoundTrip ExtractAndRebuild(const ScratchDir& dir, const std::string& pack);

/// Writes a pack file for `records` (5356 bytes each) as piblev does, with
/// the variable name `name`; for records that no script gives.
void WriteRecordsAsPack(const std::string& path, const std::vector<std::vector<BYTE>>& records,
                        const char* name);

/// A TI-86 string file around the pack bytes `pack`, consistent in every
/// length and with its checksum, as piblev writes one.
std::string WrapPack(const std::string& pack, const std::string& name = "PACK");
/// Literal runs for `bytes`, then the end byte: a stream of no compression.
std::string LiteralStream(const std::string& bytes);

/// Each file's inode in `dir`, by name: a file written again (renamed into
/// place) gets another, one left as it was keeps its own.
std::map<std::string, ino_t> Inodes(const std::string& dir);
/// The names in `after` that are new or have another inode than in `before`.
std::vector<std::string> Replaced(const std::map<std::string, ino_t>& before,
                                  const std::map<std::string, ino_t>& after);
