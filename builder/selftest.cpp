// The decompression self-test: every level's stream against its record.
#include "selftest.h"

#include <cstring>

#include "console.h"
#include "stream.h"

enum class Failure : BYTE { kNone, kDump, kCopy, kEnd };

static Failure FirstFailure;
static SWORD FailurePack;
static SWORD FailureRecord;
static WORD LevelsChecked;

void ResetSelfTest() {
  FirstFailure = Failure::kNone;
  FailurePack = FailureRecord = 0;
  LevelsChecked = 0;
}

static void Keep(Failure failure, DWORD pack, long record) {
  if (FirstFailure != Failure::kNone) return;
  FirstFailure = failure;
  FailurePack = static_cast<SWORD>(pack);
  FailureRecord = static_cast<SWORD>(record);
}

void CheckLevelStream(WORD start, WORD end) {
  ++LevelsChecked;
  const DWORD size = static_cast<WORD>(AtO);
  DWORD at = start;
  long record = 0;  // record offset of the next byte the stream produces
  for (;;) {
    StreamToken token = ReadToken(BufO, size, at);
    if (token.kind == TokenKind::kEnd) break;
    if (token.kind == TokenKind::kLiteral) {
      if (record + token.length > kRecordBufferSize ||
          std::memcmp(BufO + token.data, BufI + record, token.length) != 0)
        return Keep(Failure::kDump, at, record);
    } else if (token.kind == TokenKind::kMatch) {
      // Compared with the record itself: where the copy overlaps what it has
      // just produced, those bytes have been checked already.
      long there = record - token.distance;
      if (record + token.length > kRecordBufferSize || there < 0)
        return Keep(Failure::kCopy, token.next, record);
      bool same = true;
      if (token.distance >= token.length) {  // the copy does not overlap itself
        same = std::memcmp(BufI + record, BufI + there, token.length) == 0;
      } else {
        for (WORD i = 0; same && i < token.length; ++i) same = BufI[record + i] == BufI[there + i];
      }
      if (!same) return Keep(Failure::kCopy, token.next, record);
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
  if (FirstFailure == Failure::kNone) {
    // Framing: the streams follow one another from offset 2, and the last
    // one's end byte stands right before the final terminator.
    DWORD at = 2;
    DWORD endByte = 0;
    for (WORD level = 0; level < LevelsChecked; ++level) {
      StreamToken token{};
      for (;;) {
        token = ReadToken(BufO, FLen, at);
        if (token.kind == TokenKind::kEnd || token.kind == TokenKind::kTruncated) break;
        at = token.next;
      }
      endByte = at;
      if (token.kind == TokenKind::kTruncated) break;
      at = token.next;
    }
    if (LevelsChecked == 0 || endByte + 2 != FLen) Keep(Failure::kEnd, endByte, 0);
  }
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
