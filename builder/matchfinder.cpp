// The fast exact match finder: candidates walked farthest first, so that the
// first one reaching the longest possible match ends the search.
//
// Every position that does not start a run of equal bytes is linked into a
// chain of the earlier positions with the same two bytes; a position inside
// a run is judged against whole runs instead, so long runs cost no more than
// short ones. When a chain is long and its matches short (pictures of few
// byte values), the search moves to chains of positions that share 8 or 32
// bytes, made only for such records. Every table is sized to the record and
// stamped with it, so nothing is cleared between records. The result at every
// position is the exhaustive scan's: the longest match within the window, and
// of equally long ones the farthest.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "compress.h"

namespace {

constexpr WORD kNone = 0xFFFF;
constexpr int kMaxBucketBits = 13;
constexpr int kMaxBuckets = 1 << kMaxBucketBits;
// Candidates a short chain walk may visit before the longer keys take over.
constexpr int kWalkBudget = 48;
// The key lengths of the longer chains, shortest first.
constexpr int kLevelCount = 2;
constexpr WORD kLevelLength[kLevelCount] = {8, 32};

// Chains of positions whose keys fall in the same bucket, oldest first.
struct Chains {
  WORD stamp[kMaxBuckets];   // the record a bucket's entries belong to
  WORD oldest[kMaxBuckets];  // its oldest entry that can still be in the window
  WORD newest[kMaxBuckets];  // its newest entry
  WORD next[kRecordBufferSize];
};

Chains Pairs;
Chains Levels[kLevelCount];
WORD Stamp;
int BucketShift;   // 32 minus the bits of a bucket index
WORD PairsLinked;  // positions below this are in the pair chains
WORD LevelsLinked[kLevelCount];
bool LevelsMade;

WORD RunLength[kRecordBufferSize];  // equal bytes from a position on
WORD NextRunOf[kRecordBufferSize];  // next run (2 or more) of the same byte
WORD RunCursor[256];                // per byte: its first run that can still match

// A match found so far.
struct Best {
  WORD length;
  WORD from;
};

std::uint64_t Load8(WORD p) {
  std::uint64_t word;
  std::memcpy(&word, BufI + p, 8);
  return word;
}

WORD PairAt(WORD p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

unsigned PairBucket(WORD pair) { return (pair * 2654435761u) >> BucketShift; }

unsigned LevelBucket(int level, WORD p) {
  std::uint64_t h = Load8(p) * 0x9E3779B97F4A7C15u;
  for (WORD k = 8; k < kLevelLength[level]; k = static_cast<WORD>(k + 8))
    h = (h ^ (h >> 29)) + Load8(static_cast<WORD>(p + k)) * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<unsigned>(h >> 32) >> BucketShift;
}

void Link(Chains& chains, unsigned bucket, WORD p) {
  chains.next[p] = kNone;
  if (chains.stamp[bucket] != Stamp) {
    chains.stamp[bucket] = Stamp;
    chains.oldest[bucket] = p;
  } else {
    chains.next[chains.newest[bucket]] = p;
    if (chains.oldest[bucket] == kNone) chains.oldest[bucket] = p;  // all had left the window
  }
  chains.newest[bucket] = p;
}

// The bucket's oldest entry at or above `lowest`, or kNone.
WORD FirstInWindow(Chains& chains, unsigned bucket, int lowest) {
  if (chains.stamp[bucket] != Stamp) return kNone;
  WORD& cursor = chains.oldest[bucket];
  while (cursor != kNone && cursor < lowest) cursor = chains.next[cursor];
  return cursor;
}

// Length of the common prefix of the bytes from p and from q, at most cap:
// eight bytes at a time, so that long equal stretches cost little.
WORD CommonLength(WORD p, WORD q, WORD cap) {
  WORD n = 0;
  while (n + 8 <= cap) {
    if (std::uint64_t differ = Load8(static_cast<WORD>(p + n)) ^ Load8(static_cast<WORD>(q + n))) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                           : std::countl_zero(differ);
      return static_cast<WORD>(n + bit / 8);
    }
    n = static_cast<WORD>(n + 8);
  }
  while (n < cap && BufI[p + n] == BufI[q + n]) ++n;
  return n;
}

void BeginRecord() {
  if (++Stamp == 0) {  // the counter wrapped: forget every stamp once
    std::fill(std::begin(Pairs.stamp), std::end(Pairs.stamp), WORD(0));
    for (Chains& chains : Levels)
      std::fill(std::begin(chains.stamp), std::end(chains.stamp), WORD(0));
    Stamp = 1;
  }
  int bits = std::clamp(static_cast<int>(std::bit_width(static_cast<unsigned>(FLen))) - 1, 8,
                        kMaxBucketBits);
  BucketShift = 32 - bits;
  // Runs are needed up to the farthest byte a match can reach; one cut short
  // at the end is longer than any match there anyway.
  const int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  RunLength[end - 1] = 1;
  for (int p = end - 2; p >= 0; --p)
    RunLength[p] = BufI[p] == BufI[p + 1] ? static_cast<WORD>(RunLength[p + 1] + 1) : 1;
  std::fill(std::begin(RunCursor), std::end(RunCursor), kNone);
  WORD lastRun[256];
  std::fill(std::begin(lastRun), std::end(lastRun), kNone);
  for (int p = 0; p < end; p += RunLength[p]) {
    if (RunLength[p] < 2) continue;
    BYTE value = BufI[p];
    NextRunOf[p] = kNone;
    if (lastRun[value] == kNone)
      RunCursor[value] = static_cast<WORD>(p);
    else
      NextRunOf[lastRun[value]] = static_cast<WORD>(p);
    lastRun[value] = static_cast<WORD>(p);
  }
  PairsLinked = 0;
  LevelsMade = false;
}

// Links the positions below `at` that start no run into the pair chains; a
// run's positions are skipped up to its last byte, which starts none.
void LinkPairsUpTo(WORD at) {
  WORD p = PairsLinked;
  while (p < at) {
    if (RunLength[p] > 1) {
      p = static_cast<WORD>(p + RunLength[p] - 1);
      continue;
    }
    Link(Pairs, PairBucket(PairAt(p)), p);
    ++p;
  }
  PairsLinked = p;
}

void LinkLevelsUpTo(WORD at) {
  for (int level = 0; level < kLevelCount; ++level) {
    WORD& linked = LevelsLinked[level];
    for (; linked < at; ++linked) Link(Levels[level], LevelBucket(level, linked), linked);
  }
}

// Keeps `length` from `from` when it beats the best; candidates come farthest
// first, so an equal length never replaces it.
bool Improves(Best& best, WORD length, WORD from) {
  if (length <= best.length) return false;
  best = {length, from};
  return true;
}

// At a position that starts no run: the earlier positions with the same two
// bytes, farthest first, up to `cap`. False when the walk ran over `budget`.
bool WalkPairs(WORD at, int lowest, WORD cap, int budget, Best& best) {
  const WORD pair = PairAt(at);
  for (WORD e = FirstInWindow(Pairs, PairBucket(pair), lowest); e < at; e = Pairs.next[e]) {
    if (--budget < 0) return false;
    if (PairAt(e) != pair) continue;
    if (best.length >= 2 && BufI[e + best.length] != BufI[at + best.length]) continue;
    WORD length = static_cast<WORD>(
        2 + CommonLength(static_cast<WORD>(e + 2), static_cast<WORD>(at + 2), cap - 2));
    if (Improves(best, length, e) && length == cap) break;
  }
  return true;
}

// At a position that starts a run of `run` equal bytes. A candidate with more
// of such a run left matches exactly `run` bytes, one with less matches what
// it has, and only one with exactly `run` left can match on behind it: those
// are the runs that end in the same byte pair as this one.
bool WalkRuns(WORD at, int lowest, WORD cap, int budget, Best& best) {
  const WORD run = RunLength[at];
  const WORD reach = std::min(run, cap);
  if (run < cap) {
    const WORD last = static_cast<WORD>(at + run - 1);
    const WORD pair = PairAt(last);
    for (WORD end = FirstInWindow(Pairs, PairBucket(pair), lowest); end < at;
         end = Pairs.next[end]) {
      if (--budget < 0) return false;
      if (end < lowest + run - 1) continue;  // its run begins outside the window
      const WORD from = static_cast<WORD>(end - run + 1);
      if (RunLength[from] != run || PairAt(end) != pair) continue;
      if (best.length > run && BufI[end + 1 + best.length - run] != BufI[at + best.length])
        continue;
      WORD length = static_cast<WORD>(
          run + 1 +
          CommonLength(static_cast<WORD>(end + 2), static_cast<WORD>(last + 2), cap - run - 1));
      if (Improves(best, length, from) && length == cap) break;
    }
    if (best.length) return true;
  }
  // No candidate goes on behind the run: the farthest one with at least
  // `reach` bytes of the run left wins, else the longest rest of a run.
  WORD& cursor = RunCursor[BufI[at]];
  while (cursor != kNone && cursor + RunLength[cursor] < lowest + 2) cursor = NextRunOf[cursor];
  for (WORD start = cursor; start != kNone && start < at; start = NextRunOf[start]) {
    WORD from = static_cast<WORD>(std::max<int>(start, lowest));
    WORD left = static_cast<WORD>(start + RunLength[start] - from);
    if (left < 2) continue;
    if (left >= reach) {
      best = {reach, from};
      break;
    }
    Improves(best, left, from);
  }
  return true;
}

bool WalkShort(WORD at, int lowest, WORD cap, int budget, Best& best) {
  return BufI[at] == BufI[at + 1] ? WalkRuns(at, lowest, cap, budget, best)
                                  : WalkPairs(at, lowest, cap, budget, best);
}

// Through the chains of longer keys, longest first: the first level with a
// candidate that shares its whole key holds every candidate that can win.
Best WalkLevels(WORD at, int lowest) {
  if (!LevelsMade) {
    for (WORD& linked : LevelsLinked) linked = 0;
    LevelsMade = true;
  }
  LinkLevelsUpTo(at);
  WORD cap = kMaxMatch;
  Best best{0, 0};
  for (int level = kLevelCount - 1; level >= 0; --level) {
    Chains& chains = Levels[level];
    for (WORD e = FirstInWindow(chains, LevelBucket(level, at), lowest); e < at;
         e = chains.next[e]) {
      if (best.length && BufI[e + best.length] != BufI[at + best.length]) continue;
      if (Improves(best, CommonLength(e, at, cap), e) && best.length == cap) break;
    }
    if (best.length >= kLevelLength[level]) return best;
    best = {0, 0};  // only hash neighbours: nothing shares this key
    cap = static_cast<WORD>(kLevelLength[level] - 1);
  }
  WalkShort(at, lowest, cap, 1 << 30, best);
  return best;
}

void FindBest() {
  const WORD at = static_cast<WORD>(AtI);
  LinkPairsUpTo(at);
  if (at == 0) return;
  const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
  Best best{0, 0};
  if (!WalkShort(at, lowest, kMaxMatch, kWalkBudget, best)) best = WalkLevels(at, lowest);
  if (best.length >= 2) {
    OccLen = static_cast<SWORD>(best.length);
    OccAddr = static_cast<SWORD>(best.from - at);
  } else {
    OccLen = 0;
    OccAddr = -1;
  }
}

}  // namespace

const MatchFinder FastMatchFinder = {BeginRecord, FindBest};
