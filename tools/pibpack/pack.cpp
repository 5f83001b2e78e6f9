// A TI-86 pack file read into memory, and what its level records hold.
#include "pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/record.h"
#include "platform/platform.h"

// A string holds at most 65535 characters, so a larger file is no pack.
constexpr std::size_t kMaxFileSize = kFileOverhead + 65535;

static std::string TooLong(const std::string& path, const std::string& size) {
  return path + ": " + size + " bytes, too long for a TI-86 string file";
}

// Read to the end rather than measured first: a pipe has no size to ask for.
bool ReadWhole(const std::string& path, std::vector<BYTE>* bytes, std::string* error,
               InputStatus* info) {
  InputStatus status{};
  std::FILE* file = OpenInputFile(path.c_str(), "rb", &status);
  // Handed over before the test for failure, so that the caller gets the status even when the file
  // did not open.
  if (info) *info = status;
  if (!file) {
    *error = path + ": " + (errno == EISDIR ? "is a directory" : std::strerror(errno));
    return false;
  }
  // Turns away a large regular file before any of it is read. The loop below checks again, for
  // pipes and for files that grow meanwhile.
  if (status.regular && static_cast<std::size_t>(status.size) > kMaxFileSize) {
    std::fclose(file);
    *error = TooLong(path, std::to_string(status.size));
    return false;
  }
  bytes->clear();
  BYTE chunk[8192];
  for (;;) {
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    bytes->insert(bytes->end(), chunk, chunk + got);
    // Checked after each chunk, so that even an endless pipe stores at most 8192 bytes beyond the
    // limit.
    if (bytes->size() > kMaxFileSize) {
      std::fclose(file);
      *error = TooLong(path, "more than " + std::to_string(kMaxFileSize));
      return false;
    }
    // fread comes back short only at the end or on an error; ferror below tells which.
    if (got < sizeof chunk) break;
  }
  bool failed = std::ferror(file);
  // Saved before fclose, which may change errno.
  int reason = errno;
  std::fclose(file);
  if (failed) *error = path + ": " + std::strerror(reason);
  return !failed;
}

// True means only that the bytes were read. What is wrong with them stays in `loaded`, where
// FatalProblem and FileWarning turn it into words.
bool LoadPack(const std::string& path, LoadedPack* loaded, std::string* error) {
  loaded->path = path;
  if (!ReadWhole(path, &loaded->bytes, error)) return false;
  ParsePack(loaded);
  return true;
}

// Records are appended, so `loaded` must come in without any.
void ParsePack(LoadedPack* loaded) {
  loaded->fileProblem = ReadPackFileHeader(
      loaded->bytes.data(), static_cast<DWORD>(loaded->bytes.size()), &loaded->header);
  // pack() and packSize() rest on the header, so nothing behind it is touched when it could not be
  // read.
  if (loaded->fileProblem.problem != FileProblem::kNone) return;
  loaded->fileWarning = CheckPackFileHeader(loaded->header);

  // Walk the streams once to find them, then decode each into its own record.
  Record scratch{};
  WORD count = 0;
  // A complete stream takes at least two bytes, a first token and its end byte, so this is room
  // for every level CheckPack can count. For the longest string, 65535 bytes, it makes 32768
  // entries, which still fits the WORD capacity.
  std::vector<PackLevel> where(loaded->packSize() / 2 + 1);
  loaded->packProblem = CheckPack(loaded->pack(), loaded->packSize(), scratch.data(), where.data(),
                                  static_cast<WORD>(where.size()), &count);
  where.resize(count);
  loaded->where = where;
  // CheckPack also counts the level it stopped at, so `where` can be one longer than `records`.
  // Breaking at the first bad level keeps records[i] the level at where[i].
  for (const PackLevel& level : where) {
    Record record{};
    PackLevel again{};
    // Level number 0 will do, as this report is only tested; packProblem already names the level.
    PackReport report =
        DecodeLevel(loaded->pack(), loaded->packSize(), level.start, 0, record.data(), &again);
    if (report.problem != PackProblem::kNone) break;
    loaded->records.push_back(record);
  }
}

// A typical line: "level 2: the pack ends inside a level stream (pack offset 900, 1200 bytes
// decoded)".
std::string DescribePack(const PackReport& report) {
  std::ostringstream out;
  if (report.level) out << "level " << report.level << ": ";
  out << DescribePackProblem(report.problem) << " (pack offset " << report.offset;
  // The `record` member has two meanings: a count of decoded bytes in the first group, an offset
  // into the record in the second. Elsewhere it is 0 and left out.
  switch (report.problem) {
    case PackProblem::kTruncated:
    case PackProblem::kBeforeStart:
    case PackProblem::kTooLong:
    case PackProblem::kTooShort:
      out << ", " << report.record << " bytes decoded";
      break;
    case PackProblem::kPastEnd:
    case PackProblem::kUnterminatedText:
      out << ", record offset " << report.record;
      break;
    default:
      break;
  }
  out << ")";
  return out.str();
}

std::string FatalProblem(const LoadedPack& loaded) {
  std::ostringstream out;
  // Must be asked first: after a file problem ParsePack never reaches the pack, and packProblem
  // still says kNone.
  if (loaded.fileProblem.problem != FileProblem::kNone) {
    out << DescribeFileProblem(loaded.fileProblem.problem);
    if (loaded.fileProblem.problem == FileProblem::kHeaderTruncated ||
        loaded.fileProblem.problem == FileProblem::kDataTruncated) {
      out << " (" << loaded.bytes.size() << " bytes";
      if (loaded.fileProblem.problem == FileProblem::kDataTruncated)
        out << ", the string of " << loaded.header.stringLength << " characters needs "
            << kFileOverhead + loaded.header.stringLength;
      out << ")";
    } else if (loaded.fileProblem.problem == FileProblem::kNotString) {
      out << " (type " << unsigned(loaded.header.varType) << ")";
    }
    return out.str();
  }
  if (loaded.packProblem.problem != PackProblem::kNone)
    return "damaged pack: " + DescribePack(loaded.packProblem);
  return "";
}

std::string FileWarning(const LoadedPack& loaded) {
  if (loaded.fileWarning.problem == FileProblem::kNone) return "";
  std::ostringstream out;
  out << DescribeFileProblem(loaded.fileWarning.problem) << " (file offset "
      << loaded.fileWarning.offset;
  if (loaded.fileWarning.problem == FileProblem::kChecksum)
    out << ": stored " << loaded.header.storedChecksum << ", computed "
        << loaded.header.computedChecksum;
  out << ")";
  return out.str();
}

static bool PlaneBit(const Record& record, int plane, int x, int y) {
  // A row is 32 bytes, with the leftmost pixel in the top bit. Pixel (10, 2) is in byte 2 * 32 + 1
  // = 65 of the plane, shifted down by 7 - 2 = 5.
  return record[plane + y * 32 + x / 8] >> (7 - x % 8) & 1;
}

// The two-plane code: black sets both, dark grey the first, light grey the second.
static BYTE Shade(bool first, bool second) {
  if (first && second) return kBlack;
  if (first) return kDarkGrey;
  if (second) return kLightGrey;
  return kWhite;
}

BYTE LookPixel(const Record& record, int x, int y) {
  return Shade(PlaneBit(record, kLookPlane1, x, y), PlaneBit(record, kLookPlane2, x, y));
}

bool HardPixel(const Record& record, int x, int y) { return PlaneBit(record, kHardPlane, x, y); }

BYTE FramePixel(const Record& record, int k, int x, int y) {
  // A frame takes 16 bytes, the eight rows of its first plane and then the eight of its second.
  // Row 3 of frame 2 is in bytes 35 and 43 behind kAnimFrames.
  int base = kAnimFrames + 16 * k;
  return Shade(record[base + y] >> (7 - x) & 1, record[base + 8 + y] >> (7 - x) & 1);
}

std::string VariableName(const PackFileHeader& header) {
  const char* name = reinterpret_cast<const char*>(header.name);
  // strnlen, because a name that fills the whole field has no zero behind it.
  return std::string(name, strnlen(name, kNameFieldSize));
}

BYTE Param(const Record& record, int slot) { return record[kParams + slot]; }

const BYTE* TextFieldBytes(const Record& record, int field) {
  // Points into `record` itself, so it lasts only as long as the record does.
  return record.data() + kDescField + field * kTextFieldSize;
}

std::string TextField(const Record& record, int field) {
  const char* text = reinterpret_cast<const char*>(TextFieldBytes(record, field));
  return std::string(text, strnlen(text, kTextFieldSize));
}

const char* const kFlameDirections[4] = {"up", "down", "left", "right"};

DoorInfo Door(const Record& record, int n) {
  BYTE y = Param(record, n ? kStartY2 : kStartY1);
  // The top bit of the y byte is the direction: 148 is 128 + 20, a door at y 20 that goes left,
  // while 20 is the same place going right.
  return {Param(record, n ? kStartX2 : kStartX1), y & 127, (y & 128) != 0};
}

ExitInfo Exit(const Record& record, int n) {
  return {Param(record, n ? kEndX2 : kEndX1), Param(record, n ? kEndY2 : kEndY1)};
}

FlameInfo Flame(const Record& record, int n) {
  int base = kFlameX1 + 4 * n;
  BYTE byte = Param(record, base + 2);
  // The third slot packs two values, the start in the low six bits and the direction in the top
  // two: 130 = 2 * 64 + 2 is start 2, "left". The default 255 also unpacks, to start 63 and
  // "right", so isDefault has to be looked at to tell it apart.
  return {Param(record, base), Param(record, base + 1), byte,
          byte & 63,           Param(record, base + 3), byte >> 6,
          byte == 255};
}

const char* Keyword(int slot) { return ScriptVal[slot]; }
