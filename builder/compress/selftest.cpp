// The decompression self-test: every level's stream against its record.
#include "compress/selftest.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Word loads of any alignment; the compiler makes each one a single load.
static inline std::uint64_t Load8(const BYTE* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
static inline std::uint32_t Load4(const BYTE* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
static inline std::uint16_t Load2(const BYTE* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// True when the `count` bytes (1 or more) at `a` and `b` are equal. Reads
// only those bytes, in words: the last word is the one ending at `count`,
// which may overlap the one before it. The two may overlap too.
static inline bool SameBytes(const BYTE* a, const BYTE* b, unsigned count) {
#if defined(__SSE2__)
  if (count >= 16) {
    auto load = [](const BYTE* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i differ = _mm_xor_si128(load(a + count - 16), load(b + count - 16));
    for (unsigned i = 0; i + 16 < count; i += 16)
      differ = _mm_or_si128(differ, _mm_xor_si128(load(a + i), load(b + i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  if (count >= 8) {
    std::uint64_t differ = Load8(a + count - 8) ^ Load8(b + count - 8);
    for (unsigned i = 0; i + 8 < count; i += 8) differ |= Load8(a + i) ^ Load8(b + i);
    return differ == 0;
  }
  if (count >= 4)
    return ((Load4(a) ^ Load4(b)) | (Load4(a + count - 4) ^ Load4(b + count - 4))) == 0;
  if (count >= 2)
    return ((Load2(a) ^ Load2(b)) | (Load2(a + count - 2) ^ Load2(b + count - 2))) == 0;
  return a[0] == b[0];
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
          !SameBytes(BufO + token.data, BufI + record, token.length))
        return Keep(Failure::kDump, at, record);
    } else if (token.kind == TokenKind::kMatch) {
      // Compared with the record itself: where the copy overlaps what it has
      // just produced, those bytes have been checked already, so the record
      // against itself shifted by the distance is the same comparison.
      const long there = record - token.distance;
      if (record + token.length > kRecordBufferSize || there < 0 ||
          !SameBytes(BufI + record, BufI + there, token.length))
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
