// The level stream compressor: literal runs and back-references into BufO.
#include "compress.h"

SWORD OccLen;
SWORD OccAddr;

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

static void LiteralStep() {
  if (AtD == -1) {
    AtD = AtI;
    LenD = 1;
  } else if (++LenD == kMaxLiteralRun) {
    SaveDump();
  }
  AtI = static_cast<SWORD>(AtI + 1);
}

static void MatchStep() {
  if (LenD != 0) SaveDump();
  WORD displacement = static_cast<WORD>(OccAddr);
  BYTE high = static_cast<BYTE>((displacement >> 8) & 7);
  BYTE low = static_cast<BYTE>(displacement & 0xFF);
  if (OccLen >= 33) {
    Emit(static_cast<BYTE>(high * 32 + 31));
    Emit(static_cast<BYTE>(OccLen - 33));
  } else {
    Emit(static_cast<BYTE>(high * 32 + OccLen - 2));
  }
  Emit(low);
  AtI = static_cast<SWORD>(AtI + OccLen);
}

void CompressWith(const MatchFinder& finder) {
  if (FLen == 0 || FLen > kMaxRecordLength) return;
  AtI = 0;
  AtD = 0;
  Len = 0;
  LenD = 0;
  finder.Begin();
  do {
    OccLen = -32767;
    finder.Find();
    if (OccLen < 2 || (OccLen == 2 && LenD != 0))
      LiteralStep();
    else
      MatchStep();
  } while (static_cast<WORD>(AtI) < static_cast<WORD>(FLen - 1));
  if (LenD != 0) SaveDump();
  Emit(0);
}

void Compress() { CompressWith(FastMatchFinder); }
