// Reading TI-86 string files and the level packs they hold, for the tools.
#pragma once

#include "piblev.h"
#include "tifile.h"

/// The fields of a TI-86 string file as they stand in the file.
struct PackFileHeader {
  char comment[kCommentSize + 1];   ///< NUL-terminated copy of the comment
  WORD dataSectionLength;           ///< word at 53
  WORD varHeaderLength;             ///< word at 55
  WORD varDataLength;               ///< word at 57
  BYTE varType;                     ///< byte at 59
  BYTE nameLength;                  ///< byte at 60
  BYTE name[kNameFieldSize];        ///< the 8 name bytes at 61, tail included
  WORD varDataLengthAgain;          ///< word at 69
  WORD stringLength;                ///< word at 71: the pack length P
  WORD storedChecksum;              ///< word at 73 + P
  WORD computedChecksum;            ///< sum of the data section as stored
  DWORD fileSize;
};

enum class FileProblem : BYTE {
  kNone,
  kNotTi86,          ///< no "**TI86**" signature
  kHeaderTruncated,  ///< ends before the string length at 71
  kNotString,        ///< the variable is not of the string type
  kDataTruncated,    ///< ends before the string's characters and checksum
  kDataSectionLength,
  kVarHeaderLength,
  kVarDataLength,
  kVarDataLengthAgain,
  kNameLength,       ///< differs from the characters before the first zero
  kTrailingBytes,    ///< bytes behind the checksum
  kChecksum,
};

struct FileReport {
  FileProblem problem;
  DWORD offset;  ///< file offset of the field in question
};

/// Reads the header of the `size` bytes of `file`. Returns the first problem
/// that stops reading (kNotTi86 to kDataTruncated); *header is filled as far
/// as the file goes.
FileReport ReadPackFileHeader(const BYTE* file, DWORD size, PackFileHeader* header);

/// The first inconsistency of a readable file: lengths that disagree with the
/// string length, a wrong name length, trailing bytes, a wrong checksum.
FileReport CheckPackFileHeader(const PackFileHeader& header);

/// One line, no line break, for a problem; `offset` is not part of it.
const char* DescribeFileProblem(FileProblem problem);

// Pack layout.
constexpr WORD kPackMagicSize = 2;
/// A stream decodes to at most this many bytes: the record and a match
/// that runs on into the zeros behind it.
constexpr WORD kMaxDecoded = kRecordSize + kMaxMatch - 2;
static_assert(kMaxDecoded <= kRecordBufferSize);

/// Where a level's stream lies in its pack.
struct PackLevel {
  DWORD start;     ///< offset of the stream's first token
  DWORD end;       ///< offset of its end byte
  DWORD produced;  ///< bytes it decodes to
};

enum class PackProblem : BYTE {
  kNone,
  kNoMagic,        ///< the pack does not begin with "PB"
  kNoLevels,       ///< the first stream is missing
  kTruncated,      ///< the pack ends inside a stream
  kBeforeStart,    ///< a match copies from before the record's start
  kTooLong,        ///< a stream decodes past the record and its look-ahead
  kTooShort,       ///< a stream decodes to less than a record
  kPastEnd,        ///< non-zero bytes decoded behind the record
  kUnterminatedText,  ///< a text field without a zero byte
  kNoTerminator,   ///< the pack ends without its final zero byte
  kTrailingBytes,  ///< bytes behind the final zero byte
};

struct PackReport {
  PackProblem problem;
  WORD level;     ///< 1-based level the problem belongs to (0: the pack)
  DWORD offset;   ///< pack offset of the token or byte in question
  DWORD record;   ///< record offset, where one applies
};

/// Decodes the level stream at pack offset `at` into `record` (room for
/// kRecordBufferSize bytes; zeroed first) and checks that it makes one level
/// record. `level` numbers the report.
PackReport DecodeLevel(const BYTE* pack, DWORD size, DWORD at, WORD level, BYTE* record,
                       PackLevel* where);

/// Walks the whole pack: magic, every stream, final terminator. Fills up to
/// `capacity` entries of `levels` and counts all levels in *count. `record`
/// is scratch space of kRecordBufferSize bytes.
PackReport CheckPack(const BYTE* pack, DWORD size, BYTE* record, PackLevel* levels,
                     WORD capacity, WORD* count);

/// One line, no line break, for a problem.
const char* DescribePackProblem(PackProblem problem);
