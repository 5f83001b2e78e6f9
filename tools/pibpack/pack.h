// A TI-86 pack file read into memory, and what its level records hold.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "fileheader.h"
#include "packwalk.h"
#include "platform/platform.h"

using Record = std::array<BYTE, kRecordBufferSize>;

/// A file read whole, its header and every level it decodes to.
struct LoadedPack {
  std::string path;
  std::vector<BYTE> bytes;
  PackFileHeader header{};
  FileReport fileProblem{};  ///< first problem that stops reading
  FileReport fileWarning{};  ///< first inconsistency of a readable file
  PackReport packProblem{};  ///< first problem of the pack itself
  std::vector<PackLevel> where;
  std::vector<Record> records;  ///< levels that decode soundly
  /// The script of each level when the pack was built here from a chain of
  /// scripts rather than read from a file; empty for a pack file.
  std::vector<std::string> scripts;
  /// For each such level, where its script first gives each keyword that it
  /// gives: line and column, from 1.
  std::vector<std::map<std::string, std::pair<unsigned long, unsigned long>>> statements;
  /// The warnings the script reader gave while the chain was built.
  int readerWarnings = 0;
  const BYTE* pack() const { return bytes.data() + kStringOffset; }
  DWORD packSize() const { return header.stringLength; }
};

/// Reads `path`. False, with a message in *error, when the file can't be read.
bool LoadPack(const std::string& path, LoadedPack* loaded, std::string* error);
/// Reads the file or pipe `path` to its end. False, with "path: reason" in
/// *error, when it can't be read or is too long for a pack file; `info`,
/// when given, describes what was opened.
bool ReadWhole(const std::string& path, std::vector<BYTE>* bytes, std::string* error,
               InputStatus* info = nullptr);
/// Reads the header and the levels of the file bytes in loaded->bytes.
void ParsePack(LoadedPack* loaded);

/// The first problem that makes the file unusable, as one line; empty when
/// the file reads and its pack decodes.
std::string FatalProblem(const LoadedPack& loaded);
/// The file's inconsistency, as one line; empty when there is none.
std::string FileWarning(const LoadedPack& loaded);
/// The calculator variable's name, up to its first zero.
std::string VariableName(const PackFileHeader& header);
/// One line for a pack problem, located by level and offset.
std::string DescribePack(const PackReport& report);

// What a record holds, decoded.
enum PixelIndex : BYTE { kBlack = 0, kLightGrey = 7, kDarkGrey = 8, kWhite = 15 };

/// Palette index (0, 8, 7 or 15) of look pixel (x, y), 0 <= x < 256, y < 52.
BYTE LookPixel(const Record& record, int x, int y);
/// True where the hardness plane is set (solid ground).
bool HardPixel(const Record& record, int x, int y);
/// Palette index of pixel (x, y) of animation frame k (0-7), x, y < 8.
BYTE FramePixel(const Record& record, int k, int x, int y);

BYTE Param(const Record& record, int slot);
/// The text field (0 description, 1-3 rating messages) up to its zero.
std::string TextField(const Record& record, int field);
const BYTE* TextFieldBytes(const Record& record, int field);

extern const char* const kFlameDirections[4];  ///< up, down, left, right

struct DoorInfo {
  int x, y;
  bool left;
};
struct ExitInfo {
  int x, y;
};
struct FlameInfo {
  int x, y, byte, start, length, direction;  ///< direction indexes kFlameDirections
  bool isDefault;                            ///< 255: what a script that sets nothing leaves
};
DoorInfo Door(const Record& record, int n);    ///< n = 0 or 1
ExitInfo Exit(const Record& record, int n);    ///< n = 0 or 1
FlameInfo Flame(const Record& record, int n);  ///< n = 0, 1 or 2

/// The keyword of slot `slot` of the script reader's table.
const char* Keyword(int slot);
