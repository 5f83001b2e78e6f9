// The level stream compressor: literal runs and back-references into BufO.
#include "compress.h"

#include "compress_loop.h"

SWORD OccLen;
SWORD OccAddr;

static SWORD AtD;   // record offset of the pending literal run, -1 for none
static SWORD LenD;  // its length, 0 to 63
static bool Overflowed;

bool PackFull() { return Overflowed; }

void ResetPackState() { Overflowed = false; }

// Out of line: only the end byte and a token at the pack's limit take it.
[[gnu::noinline]] void EmitByte(BYTE value) {
  if (AtO >= static_cast<SWORD>(kPackLimit - 1)) {
    Overflowed = true;
    return;
  }
  BufO[AtO] = value;
  AtO = static_cast<SWORD>(AtO + 1);
}

void EndStream() {
  AtD = -1;
  LenD = 0;
  EmitByte(0);
}

void SaveDump() {
  DumpLiteralRun(AtD, LenD);
  AtD = -1;
  LenD = 0;
}

void CompressWith(const MatchFinder& finder) {
  // The builder's own finder has its walk made for it, with the search inlined.
  if (&finder == &FastMatchFinder) return Compress();
  CompressRecordWith(finder.Begin, finder.Find);
}
