// The level stream compressor: literal runs and back-references into BufO.
#include "compress/compress.h"

#include "compress/finder.h"

static SWORD AtD;   // record offset of the pending literal run, -1 for none
static SWORD LenD;  // its length, 0 to 63
static bool Overflowed;

constexpr SWORD kMaxLiteralRun = 63;

bool PackFull() { return Overflowed; }

void ResetPackState() { Overflowed = false; }

// Appends one byte, keeping the last pack byte free for the final terminator.
static void Emit(BYTE value) {
  if (AtO >= static_cast<SWORD>(kPackLimit - 1)) {
    Overflowed = true;
    return;
  }
  BufO[AtO] = value;
  AtO = static_cast<SWORD>(AtO + 1);
}

void SaveDump() {
  Emit(static_cast<BYTE>(LenD));
  for (SWORD i = 0; i < LenD; ++i) Emit(BufI[AtD + i]);
  AtD = -1;
  LenD = 0;
}

// Writes the match of OccLen bytes at OccAddr: the displacement's bits 8 to
// 10 go into the token byte, bits 0 to 7 into the byte after.
static void SaveMatch() {
  const BYTE high = static_cast<BYTE>((static_cast<WORD>(OccAddr) >> 8) & 7);
  const BYTE low = static_cast<BYTE>(OccAddr & 0xFF);
  if (OccLen >= 33) {
    Emit(static_cast<BYTE>(high * 32 + 31));
    Emit(static_cast<BYTE>(OccLen - 33));
  } else {
    Emit(static_cast<BYTE>(high * 32 + OccLen - 2));
  }
  Emit(low);
}

void Compress() {
  if (FLen == 0 || FLen > kMaxRecordLength) return;
  AtI = 0;
  AtD = 0;
  Len = 0;
  LenD = 0;
  BeginFinder();
  // The record's last byte is left out unless a match reaches it.
  const WORD last = static_cast<WORD>(FLen - 1);
  do {
    FindMatch();
    // While a run is pending, a 2-byte match saves nothing over two more literals.
    if (OccLen < 2 || (OccLen == 2 && LenD != 0)) {
      if (AtD == -1) {
        AtD = AtI;
        LenD = 1;
      } else if (++LenD == kMaxLiteralRun) {
        SaveDump();
      }
      AtI = static_cast<SWORD>(AtI + 1);
    } else {
      if (LenD != 0) SaveDump();
      SaveMatch();
      AtI = static_cast<SWORD>(AtI + OccLen);
    }
  } while (static_cast<WORD>(AtI) < last);
  if (LenD != 0) SaveDump();
  Emit(0);
}
