// The exhaustive match search, kept as the oracle for the fast finder.
#include "exhaustive_scan.h"

#include <cstring>

// Searches for the longest earlier match of the bytes at AtI, keeping no index, so the finders'
// first hook is empty. Candidates run from farthest to nearest, and only a strictly longer match
// replaces OccLen and OccAddr. OccLen is not reset here: its value on entry is the length to beat.
static void Nothing() {}

void ExhaustiveFind() {
  WORD at = static_cast<WORD>(AtI);
  WORD from = at >= kMaxDistance ? static_cast<WORD>(at - kMaxDistance) : 0;
  for (WORD TOcc = from; TOcc < at; ++TOcc) {
    WORD period = static_cast<WORD>(at - TOcc);
    Len = 0;
    // With at 10 and TOcc 8 the period is 2, so Len 2 compares BufI[12] with BufI[8] again.
    while (Len < static_cast<SWORD>(kMaxMatch) && BufI[TOcc + (Len % period)] == BufI[at + Len])
      ++Len;
    if (Len > OccLen) {
      OccLen = Len;
      OccAddr = static_cast<SWORD>(TOcc - at);
    }
    Len = 0;
  }
}

void DirectFind() {
  WORD at = static_cast<WORD>(AtI);
  WORD from = at >= kMaxDistance ? static_cast<WORD>(at - kMaxDistance) : 0;
  for (WORD TOcc = from; TOcc < at; ++TOcc) {
    SWORD length = 0;
    // Bytes read from at onward already equalled those one period back, so no wrapping is needed.
    while (length < static_cast<SWORD>(kMaxMatch) && BufI[TOcc + length] == BufI[at + length])
      ++length;
    if (length > OccLen) {
      OccLen = length;
      OccAddr = static_cast<SWORD>(TOcc - at);
    }
  }
}

void WordwiseFind() {
  WORD at = static_cast<WORD>(AtI);
  WORD from = at >= kMaxDistance ? static_cast<WORD>(at - kMaxDistance) : 0;
  for (WORD TOcc = from; TOcc < at; ++TOcc) {
    SWORD length = 0;
    while (length + 8 <= static_cast<SWORD>(kMaxMatch) &&
           std::memcmp(BufI + TOcc + length, BufI + at + length, 8) == 0)
      length = static_cast<SWORD>(length + 8);
    // Finds the exact end within an unequal or partial last eight.
    while (length < static_cast<SWORD>(kMaxMatch) && BufI[TOcc + length] == BufI[at + length])
      ++length;
    if (length > OccLen) {
      OccLen = length;
      OccAddr = static_cast<SWORD>(TOcc - at);
    }
  }
}

const MatchFinder ExhaustiveMatchFinder = {Nothing, ExhaustiveFind};
const MatchFinder DirectMatchFinder = {Nothing, DirectFind};
const MatchFinder WordwiseMatchFinder = {Nothing, WordwiseFind};
