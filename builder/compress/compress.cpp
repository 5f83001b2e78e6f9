// The level stream compressor: literal runs and back-references into BufO.
#include "compress/compress.h"

#include <cstring>

SWORD OccLen;
SWORD OccAddr;

static SWORD AtD;   // record offset of the pending literal run, -1 for none
static SWORD LenD;  // its length, 0 to 63
static bool Overflowed;

constexpr SWORD kMaxLiteralRun = 63;

bool PackFull() { return Overflowed; }

void ResetPackState() { Overflowed = false; }

// Appends one byte, keeping the last pack byte free for the final terminator.
// Out of line: only the end byte and a token at the pack's limit take it.
[[gnu::noinline]] static void Emit(BYTE value) {
  if (AtO >= static_cast<SWORD>(kPackLimit - 1)) {
    Overflowed = true;
    return;
  }
  BufO[AtO] = value;
  AtO = static_cast<SWORD>(AtO + 1);
}

// Room for a whole token of `count` bytes, so that it can be written at once
// instead of by Emit byte by byte.
static inline bool TokenFits(unsigned count) { return AtO + count <= kPackLimit - 1u; }

// Writes the literal run of `length` record bytes from `from`.
static void Dump(SWORD from, SWORD length) {
  const unsigned count = static_cast<unsigned>(length);
  if (TokenFits(1 + count)) {
    BufO[AtO] = static_cast<BYTE>(length);
    std::memcpy(BufO + AtO + 1, BufI + from, count);
    AtO = static_cast<SWORD>(AtO + 1 + count);
    return;
  }
  Emit(static_cast<BYTE>(length));
  for (SWORD i = 0; i < length; ++i) Emit(BufI[from + i]);
}

// Writes the match of `length` bytes at `displacement`.
static inline void EmitMatch(SWORD length, WORD displacement) {
  const BYTE high = static_cast<BYTE>((displacement >> 8) & 7);
  const BYTE low = static_cast<BYTE>(displacement & 0xFF);
  BYTE* const out = BufO + AtO;
  if (length >= 33) {
    if (!TokenFits(3)) {
      Emit(static_cast<BYTE>(high * 32 + 31));
      Emit(static_cast<BYTE>(length - 33));
      return Emit(low);
    }
    out[0] = static_cast<BYTE>(high * 32 + 31);
    out[1] = static_cast<BYTE>(length - 33);
    out[2] = low;
    AtO = static_cast<SWORD>(AtO + 3);
  } else {
    if (!TokenFits(2)) {
      Emit(static_cast<BYTE>(high * 32 + length - 2));
      return Emit(low);
    }
    out[0] = static_cast<BYTE>(high * 32 + length - 2);
    out[1] = low;
    AtO = static_cast<SWORD>(AtO + 2);
  }
}

void SaveDump() {
  Dump(AtD, LenD);
  AtD = -1;
  LenD = 0;
}

void CompressWith(const MatchFinder& finder) {
  if (FLen == 0 || FLen > kMaxRecordLength) return;
  AtI = 0;
  Len = 0;
  // The pending literal run (AtD and LenD) is kept here while the record
  // is walked.
  SWORD dumpAt = 0, dumpLength = 0;
  auto dumpPending = [&] {
    Dump(dumpAt, dumpLength);
    dumpAt = -1;
    dumpLength = 0;
  };
  finder.Begin();
  const WORD last = static_cast<WORD>(FLen - 1);
  do {
    OccLen = -32767;
    finder.Find();
    const SWORD length = OccLen;
    if (length < 2 || (length == 2 && dumpLength != 0)) {
      if (dumpAt == -1) {
        dumpAt = AtI;
        dumpLength = 1;
      } else if (++dumpLength == kMaxLiteralRun) {
        dumpPending();
      }
      AtI = static_cast<SWORD>(AtI + 1);
    } else {
      if (dumpLength != 0) dumpPending();
      EmitMatch(length, static_cast<WORD>(OccAddr));
      AtI = static_cast<SWORD>(AtI + length);
    }
  } while (static_cast<WORD>(AtI) < last);
  if (dumpLength != 0) Dump(dumpAt, dumpLength);
  AtD = -1;
  LenD = 0;
  Emit(0);
}

void Compress() { CompressWith(FastMatchFinder); }
