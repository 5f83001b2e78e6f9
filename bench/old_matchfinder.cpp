// The match finder piblev had before, kept for comparison: chains of equal
// byte pairs walked nearest first, with runs stepped over.
//
// Every position is linked into a chain of earlier positions that start with
// the same two bytes, and every run of two or more equal bytes into a list of
// the runs of its byte. A match length is measured eight bytes at a time, and
// a position that starts a run is judged against whole runs, so long runs of
// equal bytes cost no more than short ones. The result at
// every position is the exhaustive scan's: the longest match within the
// window, and of equally long ones the farthest.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "finders.h"

static SWORD Head[65536];                  // latest position of each byte pair
static WORD HeadRecord[65536];             // which record a Head entry belongs to
static WORD Record;                        // the record being compressed, counted
static SWORD Prev[kRecordBufferSize];      // previous position with the same pair
static WORD RunLength[kRecordBufferSize];  // equal bytes from a position on
static WORD Linked;                        // positions below this are chained
constexpr WORD kNoRun = 0xFFFF;
static WORD NextRunOf[kRecordBufferSize];  // start of the next run of 2 or more of the same byte
static WORD RunCursor[256];                // per byte: its first run that can still match

static WORD PairAt(WORD p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

// Head entries of earlier records count as empty, so no table is cleared.
static SWORD HeadOf(WORD pair) { return HeadRecord[pair] == Record ? Head[pair] : SWORD(-1); }

static void BeginRecord() {
  if (++Record == 0) {  // the counter wrapped: forget everything once
    std::fill(std::begin(HeadRecord), std::end(HeadRecord), WORD(0));
    Record = 1;
  }
  // Runs are needed up to the farthest byte a match can reach; the buffer is
  // all zeros behind the record, so a run there reaches the buffer's end.
  int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  RunLength[end - 1] = static_cast<WORD>(kRecordBufferSize - (end - 1));
  for (int p = end - 2; p >= 0; --p)
    RunLength[p] = BufI[p] == BufI[p + 1] ? static_cast<WORD>(RunLength[p + 1] + 1) : 1;
  std::fill(std::begin(RunCursor), std::end(RunCursor), kNoRun);
  WORD lastRun[256];
  std::fill(std::begin(lastRun), std::end(lastRun), kNoRun);
  for (int p = 0; p < end; p += RunLength[p]) {
    if (RunLength[p] < 2) continue;
    BYTE value = BufI[p];
    NextRunOf[p] = kNoRun;
    if (lastRun[value] == kNoRun)
      RunCursor[value] = static_cast<WORD>(p);
    else
      NextRunOf[lastRun[value]] = static_cast<WORD>(p);
    lastRun[value] = static_cast<WORD>(p);
  }
  Linked = 0;
}

// Length of the common prefix of the bytes from p and from q (p < q), at most
// cap: eight bytes at a time, so that long equal stretches cost little.
static WORD CommonLength(WORD p, WORD q, WORD cap) {
  WORD n = 0;
  while (n + 8 <= cap && q + n + 8 <= kRecordBufferSize) {
    std::uint64_t a, b;
    std::memcpy(&a, BufI + p + n, 8);
    std::memcpy(&b, BufI + q + n, 8);
    if (std::uint64_t differ = a ^ b) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                           : std::countl_zero(differ);
      return static_cast<WORD>(n + bit / 8);
    }
    n = static_cast<WORD>(n + 8);
  }
  while (n < cap && BufI[p + n] == BufI[q + n]) ++n;
  return n;
}

static void FindBest() {
  const WORD at = static_cast<WORD>(AtI);
  for (; Linked < at; ++Linked) {
    WORD pair = PairAt(Linked);
    Prev[Linked] = HeadOf(pair);
    Head[pair] = static_cast<SWORD>(Linked);
    HeadRecord[pair] = Record;
  }
  if (at == 0) return;
  const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
  WORD bestLength = 0;
  WORD bestFrom = 0;
  int candidate = HeadOf(PairAt(at));
  if (BufI[at] == BufI[at + 1]) {
    // The position starts a run of `run` equal bytes. A candidate with more of
    // such a run left matches exactly `run` bytes, one with less matches what
    // it has, and only one with exactly `run` left can match on behind it:
    // those are the runs that end in the same byte pair as this one.
    const WORD run = RunLength[at];
    const WORD reach = std::min(run, kMaxMatch);
    if (run < kMaxMatch) {
      const WORD last = static_cast<WORD>(at + run - 1);
      for (int end = HeadOf(PairAt(last)); end >= lowest + run - 1; end = Prev[end]) {
        if (RunLength[end - run + 1] < run) continue;  // its run is too short
        WORD from = static_cast<WORD>(end - run + 1);
        WORD length = static_cast<WORD>(run + CommonLength(static_cast<WORD>(end + 1),
                                                           static_cast<WORD>(last + 1),
                                                           static_cast<WORD>(kMaxMatch - run)));
        if (length >= bestLength) {  // farther candidates come later: ties go to them
          bestLength = length;
          bestFrom = from;
        }
      }
    }
    if (bestLength == 0) {
      // No candidate goes on behind the run: the farthest one with at least
      // `reach` bytes of the run left wins, else the longest rest of a run.
      const BYTE value = BufI[at];
      WORD& cursor = RunCursor[value];
      while (cursor != kNoRun && cursor + RunLength[cursor] < lowest + 2)
        cursor = NextRunOf[cursor];
      for (WORD start = cursor; start != kNoRun && start < at; start = NextRunOf[start]) {
        WORD from = static_cast<WORD>(std::max<int>(start, lowest));
        WORD left = static_cast<WORD>(start + RunLength[start] - from);
        if (left < 2) continue;
        if (left >= reach) {
          bestLength = reach;
          bestFrom = from;
          break;
        }
        if (left > bestLength) {
          bestLength = left;
          bestFrom = from;
        }
      }
    }
  } else {
    for (; candidate >= lowest; candidate = Prev[candidate]) {
      WORD from = static_cast<WORD>(candidate);
      if (bestLength > 2 && BufI[from + bestLength - 1] != BufI[at + bestLength - 1]) continue;
      WORD length = static_cast<WORD>(
          1 + CommonLength(static_cast<WORD>(from + 1), static_cast<WORD>(at + 1), kMaxMatch - 1));
      if (length >= bestLength) {
        bestLength = length;
        bestFrom = from;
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

const MatchFinder OldMatchFinder = {BeginRecord, FindBest};
