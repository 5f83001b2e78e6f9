// The compressor's match finder: chains of equal byte pairs, walked farthest first.
//
// At a position whose byte differs from the next, a match of 2 or more
// begins with the same two different bytes: such positions (the last byte
// of each run of equal bytes) are linked, oldest first, into the chain of
// their byte pair's bucket. A position inside a run is judged against whole
// runs. Walking from the farthest candidate and keeping only a strictly
// longer match gives ties to the farthest, and the first match of
// kMaxMatch bytes ends the walk.
#include "compress/finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

SWORD OccLen;
SWORD OccAddr;

constexpr WORD kNone = 0xFFFF;

// The chains, oldest first, per bucket of byte pairs: the oldest position
// that may still be in the window and the newest. Buckets rather than a
// table of every pair keep the tables small; a walk skips a bucket's other
// pairs with one comparison.
constexpr int kBucketBits = 12;
static WORD Oldest[1 << kBucketBits];
static WORD Newest[1 << kBucketBits];
static WORD NextInChain[kRecordBufferSize];
static WORD StartOf[kRecordBufferSize];  // at the last byte of a run: its first

// Runs of 2 or more, per byte value, in order: the first that may still
// reach the window, and at each one's first byte its last and the next of
// the same byte. Everything is kept per run, not per byte, so that a record
// of long runs costs little.
static WORD FirstRunOf[256];
static WORD EndOf[kRecordBufferSize];
static WORD NextRunOf[kRecordBufferSize];

static WORD PairAt(WORD p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

static unsigned BucketOf(WORD pair) { return (pair * 2654435761u) >> (32 - kBucketBits); }

// Equal bytes from p and from q, at most cap; eight at a time, as matches
// run long in pictures.
static WORD CommonLength(WORD p, WORD q, WORD cap) {
  WORD n = 0;
  while (n + 8 <= cap) {
    std::uint64_t a, b;
    std::memcpy(&a, BufI + p + n, 8);
    std::memcpy(&b, BufI + q + n, 8);
    if (std::uint64_t differ = a ^ b) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                 : std::countl_zero(differ);
      return static_cast<WORD>(n + bit / 8);
    }
    n = static_cast<WORD>(n + 8);
  }
  while (n < cap && BufI[p + n] == BufI[q + n]) ++n;
  return n;
}

// Equal bytes from p on, at most cap (1 or more).
static WORD RunFrom(WORD p, WORD cap) {
  return static_cast<WORD>(1 +
                           CommonLength(static_cast<WORD>(p + 1), p, static_cast<WORD>(cap - 1)));
}

static void Link(WORD p) {
  const unsigned bucket = BucketOf(PairAt(p));
  NextInChain[p] = kNone;
  if (Oldest[bucket] == kNone)
    Oldest[bucket] = p;
  else
    NextInChain[Newest[bucket]] = p;
  Newest[bucket] = p;
}

// Every run of the record is linked before the first search: a chain is in
// order, so a walk ends at the first position that is not behind AtI.
void BeginFinder() {
  std::fill(std::begin(Oldest), std::end(Oldest), kNone);
  std::fill(std::begin(FirstRunOf), std::end(FirstRunOf), kNone);
  WORD lastRunOf[256];
  // Runs as far as a match can read behind the record; one cut short at the
  // end is still longer than any match there.
  const int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  for (int start = 0, stop; start < end; start = stop) {
    const BYTE value = BufI[start];
    for (stop = start + 1; stop < end && BufI[stop] == value;) ++stop;
    if (stop - start >= 2) {
      EndOf[start] = static_cast<WORD>(stop - 1);
      NextRunOf[start] = kNone;
      if (FirstRunOf[value] == kNone)
        FirstRunOf[value] = static_cast<WORD>(start);
      else
        NextRunOf[lastRunOf[value]] = static_cast<WORD>(start);
      lastRunOf[value] = static_cast<WORD>(start);
    }
    if (stop < FLen) {
      StartOf[stop - 1] = static_cast<WORD>(start);
      Link(static_cast<WORD>(stop - 1));
    }
  }
}

// The bucket's oldest position at or above `lowest`; those below it leave
// the chain for good, as the window only moves on.
static WORD FirstInWindow(unsigned bucket, int lowest) {
  while (Oldest[bucket] < lowest) Oldest[bucket] = NextInChain[Oldest[bucket]];
  return Oldest[bucket];
}

// At the last byte of a run: the candidates with the same byte pair.
static void FindAfterPair(WORD at, int lowest, WORD& bestLength, WORD& bestFrom) {
  const WORD pair = PairAt(at);
  for (WORD from = FirstInWindow(BucketOf(pair), lowest); from < at; from = NextInChain[from]) {
    // To beat the best, a candidate must match the byte where the best stopped.
    if (bestLength >= 2 && BufI[from + bestLength] != BufI[at + bestLength]) continue;
    if (PairAt(from) != pair) continue;
    const WORD length = static_cast<WORD>(
        2 + CommonLength(static_cast<WORD>(from + 2), static_cast<WORD>(at + 2), kMaxMatch - 2));
    if (length > bestLength) {
      bestLength = length;
      bestFrom = from;
      if (length == kMaxMatch) return;
    }
  }
}

// Inside a run of `run` equal bytes from `at` on (counted up to kMaxMatch).
// Only a candidate with exactly `run` of them, followed by the same byte as
// behind this run, can match on behind it: the last byte of its run is in
// the chain of this run's last byte pair. Any other candidate matches as
// many of the run's bytes as it has, up to `run`.
static void FindInRun(WORD at, int lowest, WORD& bestLength, WORD& bestFrom) {
  const WORD run = RunFrom(at, kMaxMatch);
  if (run < kMaxMatch) {
    const WORD last = static_cast<WORD>(at + run - 1);
    const WORD pair = PairAt(last);
    for (WORD end = FirstInWindow(BucketOf(pair), lowest); end < at; end = NextInChain[end]) {
      const WORD from = static_cast<WORD>(end + 1 - run);
      if (end + 1 < lowest + run || PairAt(end) != pair || StartOf[end] > from) continue;
      const WORD length =
          static_cast<WORD>(run + 1 +
                            CommonLength(static_cast<WORD>(end + 2), static_cast<WORD>(last + 2),
                                         static_cast<WORD>(kMaxMatch - run - 1)));
      if (length > bestLength) {
        bestLength = length;
        bestFrom = from;
        if (length == kMaxMatch) return;
      }
    }
    if (bestLength != 0) return;
  }
  // No candidate goes on behind the run: of the earlier runs of its byte,
  // the farthest with `run` bytes in the window wins, else the longest.
  WORD& first = FirstRunOf[BufI[at]];
  while (first != kNone && EndOf[first] <= lowest) first = NextRunOf[first];
  for (WORD start = first; start != kNone && start < at; start = NextRunOf[start]) {
    const WORD from = static_cast<WORD>(std::max<int>(start, lowest));
    const WORD left = static_cast<WORD>(EndOf[start] + 1 - from);
    if (left >= run) {
      bestLength = run;
      bestFrom = from;
      return;
    }
    if (left > bestLength && left >= 2) {
      bestLength = left;
      bestFrom = from;
    }
  }
}

void FindMatch() {
  const WORD at = static_cast<WORD>(AtI);
  WORD bestLength = 0, bestFrom = 0;
  if (at != 0) {
    const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
    if (BufI[at] == BufI[at + 1])
      FindInRun(at, lowest, bestLength, bestFrom);
    else
      FindAfterPair(at, lowest, bestLength, bestFrom);
  }
  OccLen = static_cast<SWORD>(bestLength);
  OccAddr = bestLength >= 2 ? static_cast<SWORD>(bestFrom - at) : SWORD{-1};
}
