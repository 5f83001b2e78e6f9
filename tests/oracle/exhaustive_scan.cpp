// The exhaustive match search and the stream it gives, kept as the oracle
// for the compressor's finder.
#include "exhaustive_scan.h"

#include <cstring>

// Finds the longest earlier match for the bytes at AtI in three ways, and codes the whole buffer
// with the last of them. Each search reads BufI and leaves its result in the shared OccLen and
// OccAddr, the latter as a negative offset, so AtI must be set first and the result used before
// the next search. At position 0 there are no candidates and OccLen stays negative, which the
// stream writer takes as no match.
void ExhaustiveFind() {
  OccLen = -32767;
  WORD at = static_cast<WORD>(AtI);
  WORD from = at >= kMaxDistance ? static_cast<WORD>(at - kMaxDistance) : 0;
  for (WORD TOcc = from; TOcc < at; ++TOcc) {
    WORD period = static_cast<WORD>(at - TOcc);
    Len = 0;
    // The remainder repeats the bytes between TOcc and at, so a match may run longer than its
    // distance.
    while (Len < static_cast<SWORD>(kMaxMatch) && BufI[TOcc + (Len % period)] == BufI[at + Len])
      ++Len;
    // Only a longer match replaces the last, so the farthest of equal ones wins.
    if (Len > OccLen) {
      OccLen = Len;
      OccAddr = static_cast<SWORD>(TOcc - at);
    }
    Len = 0;
  }
}

// Needs no remainder: bytes past the distance were already matched against the repeated ones, so
// the result is the same.
void DirectFind() {
  OccLen = -32767;
  WORD at = static_cast<WORD>(AtI);
  WORD from = at >= kMaxDistance ? static_cast<WORD>(at - kMaxDistance) : 0;
  for (WORD TOcc = from; TOcc < at; ++TOcc) {
    SWORD length = 0;
    while (length < static_cast<SWORD>(kMaxMatch) && BufI[TOcc + length] == BufI[at + length])
      ++length;
    if (length > OccLen) {
      OccLen = length;
      OccAddr = static_cast<SWORD>(TOcc - at);
    }
  }
}

void WordwiseFind() {
  OccLen = -32767;
  WORD at = static_cast<WORD>(AtI);
  WORD from = at >= kMaxDistance ? static_cast<WORD>(at - kMaxDistance) : 0;
  for (WORD TOcc = from; TOcc < at; ++TOcc) {
    SWORD length = 0;
    while (length + 8 <= static_cast<SWORD>(kMaxMatch) &&
           std::memcmp(BufI + TOcc + length, BufI + at + length, 8) == 0)
      length = static_cast<SWORD>(length + 8);
    // Finishes the block that differed, or the last bytes under kMaxMatch.
    while (length < static_cast<SWORD>(kMaxMatch) && BufI[TOcc + length] == BufI[at + length])
      ++length;
    if (length > OccLen) {
      OccLen = length;
      OccAddr = static_cast<SWORD>(TOcc - at);
    }
  }
}

// Written apart from the compressor, from the format alone, so that the two
// agree only when both follow it.
std::vector<BYTE> ExhaustiveStream() {
  std::vector<BYTE> stream;
  std::size_t runStart = 0, runLength = 0;
  auto writeRun = [&] {
    stream.push_back(static_cast<BYTE>(runLength));
    stream.insert(stream.end(), BufI + runStart, BufI + runStart + runLength);
    runLength = 0;
  };
  std::size_t at = 0;
  do {
    AtI = static_cast<SWORD>(at);
    WordwiseFind();
    // Inside a run, a two-byte match saves nothing over two plain bytes.
    if (OccLen < 2 || (OccLen == 2 && runLength != 0)) {
      if (runLength == 0) runStart = at;
      // A run holds at most 63 bytes: 100 plain bytes become runs of 63 and 37.
      if (++runLength == 63) writeRun();
      ++at;
    } else {
      if (runLength != 0) writeRun();
      // Distance 5 gives 0x7FB; with length 4 the bytes are 0xE2 and 0xFB.
      const unsigned displacement = static_cast<WORD>(OccAddr) & 0x7FF;  // -d in 11 bits
      const unsigned high = displacement >> 8 << 5;
      if (OccLen >= 33) {
        stream.push_back(static_cast<BYTE>(high | 31));
        stream.push_back(static_cast<BYTE>(OccLen - 33));
      } else {
        stream.push_back(static_cast<BYTE>(high | (OccLen - 2)));
      }
      stream.push_back(static_cast<BYTE>(displacement & 0xFF));
      at += static_cast<std::size_t>(OccLen);
    }
  } while (at + 1 < FLen);
  if (runLength != 0) writeRun();
  // Written runs count at least 1, so a count of 0 can end the stream.
  stream.push_back(0);
  return stream;
}
