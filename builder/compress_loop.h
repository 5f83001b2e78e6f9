// The compressor's walk over a record, written once and made for each match
// finder where it is compiled: the builder's own finder is inlined into it,
// so that the search at every step costs no call and no trip through memory.
#pragma once

#include <cstring>

#include "compress.h"

constexpr SWORD kMaxLiteralRun = 63;

/// Appends one byte, keeping the last pack byte free for the final terminator.
void EmitByte(BYTE value);
/// Ends the record's stream: its end byte, and no literal run pending.
void EndStream();

/// Room for a whole token of `count` bytes, so that it can be written at once
/// instead of by EmitByte byte by byte.
inline bool TokenFits(unsigned count) { return AtO + count <= kPackLimit - 1u; }

/// Writes the literal run of `length` record bytes from `from`.
inline void DumpLiteralRun(SWORD from, SWORD length) {
  const unsigned count = static_cast<unsigned>(length);
  if (TokenFits(1 + count)) {
    BufO[AtO] = static_cast<BYTE>(length);
    std::memcpy(BufO + AtO + 1, BufI + from, count);
    AtO = static_cast<SWORD>(AtO + 1 + count);
    return;
  }
  EmitByte(static_cast<BYTE>(length));
  for (SWORD i = 0; i < length; ++i) EmitByte(BufI[from + i]);
}

/// Writes the match of `length` bytes at `displacement`.
inline void EmitMatch(SWORD length, WORD displacement) {
  const BYTE high = static_cast<BYTE>((displacement >> 8) & 7);
  const BYTE low = static_cast<BYTE>(displacement & 0xFF);
  BYTE* const out = BufO + AtO;
  if (length >= 33) {
    if (!TokenFits(3)) {
      EmitByte(static_cast<BYTE>(high * 32 + 31));
      EmitByte(static_cast<BYTE>(length - 33));
      return EmitByte(low);
    }
    out[0] = static_cast<BYTE>(high * 32 + 31);
    out[1] = static_cast<BYTE>(length - 33);
    out[2] = low;
    AtO = static_cast<SWORD>(AtO + 3);
  } else {
    if (!TokenFits(2)) {
      EmitByte(static_cast<BYTE>(high * 32 + length - 2));
      return EmitByte(low);
    }
    out[0] = static_cast<BYTE>(high * 32 + length - 2);
    out[1] = low;
    AtO = static_cast<SWORD>(AtO + 2);
  }
}

/// Compresses the record with the finder whose steps are `begin` (once) and
/// `find` (at every position the walk stops at), as Compress describes.
template <typename Begin, typename Find>
inline __attribute__((always_inline)) void CompressRecordWith(Begin begin, Find find) {
  if (FLen == 0 || FLen > kMaxRecordLength) return;
  AtI = 0;
  Len = 0;
  // The pending literal run is kept here while the record is walked.
  SWORD dumpAt = 0, dumpLength = 0;
  auto dumpPending = [&] {
    DumpLiteralRun(dumpAt, dumpLength);
    dumpAt = -1;
    dumpLength = 0;
  };
  begin();
  const WORD last = static_cast<WORD>(FLen - 1);
  do {
    OccLen = -32767;
    find();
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
  if (dumpLength != 0) DumpLiteralRun(dumpAt, dumpLength);
  EndStream();
}
