// The yardstick finder of the benchmarks: exact, run-aware, farthest first.
//
// Every position that starts no run is linked, oldest first, into the chain
// of its byte pair (tables indexed by the pair); a position in a run is
// judged against whole runs. Candidates are walked from the farthest, so the
// first one reaching 288 bytes ends the walk.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "finders.h"

namespace {

// Finds the longest earlier match for position AtI of the record in BufI, the farthest among
// equals. Begin measures the runs of a record and empties the chains; Find then links the
// positions before AtI, searches, and leaves length and negative offset in OccLen and OccAddr, or
// 0 and -1. Within a record AtI must not fall, since Linked, Oldest and RunCursor only move
// forward.
constexpr WORD kNone = 0xFFFF;

// A pair's Oldest and Newest count only while its PairStamp equals this, so Begin need not clear
// the tables.
WORD Stamp;
WORD PairStamp[65536];
WORD Oldest[65536];
WORD Newest[65536];
WORD Next[kRecordBufferSize];
WORD Linked;
WORD RunLength[kRecordBufferSize];
WORD NextRunOf[kRecordBufferSize];
WORD RunCursor[256];

WORD PairAt(WORD p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

WORD CommonLength(WORD p, WORD q, WORD cap) {
  WORD n = 0;
  while (n + 8 <= cap) {
    std::uint64_t a, b;
    std::memcpy(&a, BufI + p + n, 8);
    std::memcpy(&b, BufI + q + n, 8);
    // On a little-endian machine the lowest set bit lies in the first differing byte: bit 17 gives
    // 17 / 8 = 2 more equal bytes.
    if (std::uint64_t differ = a ^ b) return static_cast<WORD>(n + std::countr_zero(differ) / 8);
    n = static_cast<WORD>(n + 8);
  }
  while (n < cap && BufI[p + n] == BufI[q + n]) ++n;
  return n;
}

void Begin() {
  // After a wrap, old stamps could match again, so they are wiped and 0 stays unused.
  if (++Stamp == 0) {
    std::fill(std::begin(PairStamp), std::end(PairStamp), WORD(0));
    Stamp = 1;
  }
  int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  WORD run = 1;
  RunLength[end - 1] = run;
  for (int p = end - 2; p >= 0; --p) {
    run = BufI[p] == BufI[p + 1] ? static_cast<WORD>(run + 1) : WORD(1);
    RunLength[p] = run;
  }
  std::fill(std::begin(RunCursor), std::end(RunCursor), kNone);
  WORD lastRun[256];
  std::fill(std::begin(lastRun), std::end(lastRun), kNone);
  for (int p = 0; p < end; p += RunLength[p]) {
    if (RunLength[p] < 2) continue;
    NextRunOf[p] = kNone;
    if (lastRun[BufI[p]] == kNone)
      RunCursor[BufI[p]] = static_cast<WORD>(p);
    else
      NextRunOf[lastRun[BufI[p]]] = static_cast<WORD>(p);
    lastRun[BufI[p]] = static_cast<WORD>(p);
  }
  Linked = 0;
}

void Link(WORD p) {
  WORD pair = PairAt(p);
  Next[p] = kNone;
  if (PairStamp[pair] != Stamp) {
    PairStamp[pair] = Stamp;
    Oldest[pair] = p;
  } else {
    Next[Newest[pair]] = p;
    // First may have dropped the whole chain; it then restarts here.
    if (Oldest[pair] == kNone) Oldest[pair] = p;
  }
  Newest[pair] = p;
}

WORD First(WORD pair, int lowest) {
  if (PairStamp[pair] != Stamp) return kNone;
  while (Oldest[pair] != kNone && Oldest[pair] < lowest) Oldest[pair] = Next[Oldest[pair]];
  return Oldest[pair];
}

void Find() {
  const WORD at = static_cast<WORD>(AtI);
  // The last byte of a run has RunLength 1 too, so it is linked under the pair that ends the run.
  for (; Linked < at; ++Linked)
    if (RunLength[Linked] == 1) Link(Linked);
  if (at == 0) return;
  const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
  WORD bestLength = 0, bestFrom = 0;
  if (BufI[at] == BufI[at + 1]) {
    const WORD run = RunLength[at];
    const WORD reach = std::min(run, kMaxMatch);
    if (run < kMaxMatch) {
      const WORD last = static_cast<WORD>(at + run - 1);
      const WORD pair = PairAt(last);
      for (WORD end = First(pair, lowest); end < at; end = Next[end]) {
        // The match would start before the window: with run 3, end 10 gives start 8.
        if (end < lowest + run - 1) continue;
        WORD from = static_cast<WORD>(end - run + 1);
        if (RunLength[from] != run) continue;
        // The run and the byte behind it are already known equal, hence run + 1.
        WORD length =
            static_cast<WORD>(run + 1 +
                              CommonLength(static_cast<WORD>(end + 2), static_cast<WORD>(last + 2),
                                           static_cast<WORD>(kMaxMatch - run - 1)));
        if (length > bestLength) {
          bestLength = length;
          bestFrom = from;
          if (length == kMaxMatch) break;
        }
      }
    }
    if (bestLength == 0) {
      // A reference, so runs with under 2 bytes left in the window are dropped for later calls
      // too.
      WORD& cursor = RunCursor[BufI[at]];
      while (cursor != kNone && cursor + RunLength[cursor] < lowest + 2) cursor = NextRunOf[cursor];
      for (WORD start = cursor; start != kNone && start < at; start = NextRunOf[start]) {
        // A run reaching in from before the window is clipped: start 5, length 10, lowest 8 leave
        // 7 bytes from 8.
        WORD from = static_cast<WORD>(std::max<int>(start, lowest));
        WORD left = static_cast<WORD>(start + RunLength[start] - from);
        if (left >= reach) {
          bestLength = reach;
          bestFrom = from;
          break;
        }
        if (left > bestLength && left >= 2) {
          bestLength = left;
          bestFrom = from;
        }
      }
    }
  } else {
    const WORD pair = PairAt(at);
    for (WORD e = First(pair, lowest); e < at; e = Next[e]) {
      // A longer match must also agree at offset bestLength, so one byte rules out most losers.
      if (bestLength >= 2 && BufI[e + bestLength] != BufI[at + bestLength]) continue;
      WORD length = static_cast<WORD>(
          2 + CommonLength(static_cast<WORD>(e + 2), static_cast<WORD>(at + 2), kMaxMatch - 2));
      // Strictly longer, so a tie stays with the farther candidate.
      if (length > bestLength) {
        bestLength = length;
        bestFrom = e;
        if (length == kMaxMatch) break;
      }
    }
  }
  if (bestLength >= 2) {
    OccLen = static_cast<SWORD>(bestLength);
    OccAddr = static_cast<SWORD>(bestFrom - at);
  } else {
    OccLen = 0;
    OccAddr = -1;
  }
}

}  // namespace

const MatchFinder FarthestFirstMatchFinder = {Begin, Find};
