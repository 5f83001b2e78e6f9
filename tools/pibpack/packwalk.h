// Walking a level pack: its magic, every level stream, its final terminator.
#pragma once

#include "core/piblev.h"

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
  kNoMagic,           ///< the pack does not begin with "PB"
  kNoLevels,          ///< the first stream is missing
  kTruncated,         ///< the pack ends inside a stream
  kBeforeStart,       ///< a match copies from before the record's start
  kTooLong,           ///< a stream decodes past the record and its look-ahead
  kTooShort,          ///< a stream decodes to less than a record
  kPastEnd,           ///< non-zero bytes decoded behind the record
  kUnterminatedText,  ///< a text field without a zero byte
  kNoTerminator,      ///< the pack ends without its final zero byte
  kTrailingBytes,     ///< bytes behind the final zero byte
};

struct PackReport {
  PackProblem problem;
  WORD level;    ///< 1-based level the problem belongs to (0: the pack)
  DWORD offset;  ///< pack offset of the token or byte in question
  DWORD record;  ///< record offset, where one applies
};

/// Decodes the level stream at pack offset `at` into `record` (room for
/// kRecordBufferSize bytes; zeroed first) and checks that it makes one level
/// record. `level` numbers the report.
PackReport DecodeLevel(const BYTE* pack, DWORD size, DWORD at, WORD level, BYTE* record,
                       PackLevel* where);

/// Walks the whole pack: magic, every stream, final terminator. Fills up to
/// `capacity` entries of `levels` and counts all levels in *count. `record`
/// is scratch space of kRecordBufferSize bytes.
PackReport CheckPack(const BYTE* pack, DWORD size, BYTE* record, PackLevel* levels, WORD capacity,
                     WORD* count);

/// One line, no line break, for a problem.
const char* DescribePackProblem(PackProblem problem);
