// The decompression self-test: every level's stream against its record.
#include "compress/selftest.h"

#include <cstring>

#include "compress/stream.h"
#include "report/console.h"

namespace {
enum class Failure : BYTE { kNone, kDump, kCopy, kEnd };
}  // namespace

static Failure FirstFailure;
static SWORD FailurePack;
static SWORD FailureRecord;
static WORD LevelsChecked;
static DWORD LastEndByte;  // where the last checked stream's end byte stands

void ResetSelfTest() {
  FirstFailure = Failure::kNone;
  FailurePack = FailureRecord = 0;
  LevelsChecked = 0;
  LastEndByte = 0;
}

static void Keep(Failure failure, DWORD pack, long record) {
  if (FirstFailure != Failure::kNone) return;
  FirstFailure = failure;
  FailurePack = static_cast<SWORD>(pack);
  FailureRecord = static_cast<SWORD>(record);
}

void CheckLevelStream(WORD start, WORD end) {
  // The streams follow one another from offset 2.
  const DWORD expected = LevelsChecked == 0 ? 2 : LastEndByte + 1;
  ++LevelsChecked;
  LastEndByte = end;
  if (start != expected) return Keep(Failure::kEnd, start, 0);
  const DWORD size = static_cast<WORD>(AtO);
  DWORD at = start;
  long record = 0;  // record offset of the next byte the stream produces
  for (;;) {
    const StreamToken token = ReadToken(BufO, size, at);
    if (token.kind == TokenKind::kEnd) break;
    if (token.kind == TokenKind::kLiteral) {
      if (record + token.length > kRecordBufferSize ||
          std::memcmp(BufO + token.data, BufI + record, token.length) != 0)
        return Keep(Failure::kDump, at, record);
    } else if (token.kind == TokenKind::kMatch) {
      // Compared with the record itself: where the copy overlaps what it has
      // just produced, those bytes have been checked already, so the record
      // against itself shifted by the distance is the same comparison.
      const long there = record - token.distance;
      if (record + token.length > kRecordBufferSize || there < 0 ||
          std::memcmp(BufI + record, BufI + there, token.length) != 0)
        return Keep(Failure::kCopy, token.next, record);
    } else {
      return Keep(Failure::kEnd, at, record);
    }
    record += token.length;
    at = token.next;
  }
  if (at != end) Keep(Failure::kEnd, at, record);
}

bool RunSelfTest() {
  FLen = static_cast<WORD>(AtO);
  Print("Testing for valid decompression...\r\n");
  // Each level's check found its end byte where the next stream begins; the
  // last one's must stand right before the final terminator.
  if (LevelsChecked == 0 || LastEndByte + 2 != FLen) Keep(Failure::kEnd, LastEndByte, 0);
  switch (FirstFailure) {
    case Failure::kNone:
      return true;
    case Failure::kDump:
      Print("Data dump doens't check at %d|%d\r\n", FailurePack, FailureRecord);
      break;
    case Failure::kCopy:
      Print("Data copy doens't check at %d|%d\r\n", FailurePack, FailureRecord);
      break;
    case Failure::kEnd:
      Print("Data doens't check at %d\r\n", FailurePack);
      break;
  }
  return false;
}
