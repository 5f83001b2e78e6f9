// The fast exact match finder: candidates walked farthest first, so that the
// first one reaching the longest possible match ends the search.
//
// Every position that does not start a run of equal bytes is linked into a
// chain of the earlier positions with the same two bytes; a position inside
// a run is judged against whole runs instead, so long runs cost no more than
// short ones. Where a pair's chain is long (pictures of few byte values), the
// search goes through chains of positions that share 16, 8 or 4 bytes, which
// are made only once a record has paid about their cost in long walks. The
// tables are sized to the record. The result at every position is the
// exhaustive scan's: the longest match within the window, and of equally
// long ones the farthest.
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
// A pair chain with more candidates than this in the window is long.
constexpr int kLongChain = 32;
// The key lengths of the longer chains, shortest first: 4 or a multiple of 8.
constexpr WORD kKeyLength[] = {4, 8, 16};
constexpr int kLevels = sizeof kKeyLength / sizeof kKeyLength[0];
constexpr WORD kLongestKey = kKeyLength[kLevels - 1];
static_assert(std::all_of(std::begin(kKeyLength), std::end(kKeyLength),
                          [](WORD k) { return k == 4 || k % 8 == 0; }));
// Level -1 is the pair chains with the runs.
constexpr int kPairLevel = -1;

// Chains of positions whose keys fall in the same bucket, oldest first. Each
// bucket starts at its own head slot behind the positions, so linking needs
// no test for an empty bucket.
struct Bucket {
  WORD newest;  // the bucket's newest entry (its head when empty)
  WORD cursor;  // the entry before its oldest one in the window
  WORD count;   // its entries from the cursor on
};

struct Chains {
  WORD next[kRecordBufferSize + kMaxBuckets];
  Bucket bucket[kMaxBuckets];
  WORD linked;  // positions below this are in the chains
  int buckets;
  int shift;  // 32 minus the bits of a bucket index
};

Chains Pairs;
Chains Levels[kLevels];
bool LevelsMade;
int Debt;  // candidates visited in long pair chains of this record

WORD RunLength[kRecordBufferSize];  // equal bytes from a position on
WORD NextRunOf[kRecordBufferSize];  // next run (2 or more) of the same byte
WORD RunCursor[256];                // per byte: its first run that can still match

// The best match found so far.
struct Best {
  WORD length;
  WORD from;
};

std::uint64_t Load8(int p) {
  std::uint64_t word;
  std::memcpy(&word, BufI + p, 8);
  return word;
}

std::uint32_t Load4(int p) {
  std::uint32_t word;
  std::memcpy(&word, BufI + p, 4);
  return word;
}

WORD PairAt(int p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

unsigned PairBucket(WORD pair) { return (pair * 2654435761u) >> Pairs.shift; }

unsigned KeyBucket(int level, int p) {
  std::uint64_t h;
  if (kKeyLength[level] == 4) {
    h = Load4(p) * 0x9E3779B97F4A7C15u;
  } else {
    h = Load8(p) * 0x9E3779B97F4A7C15u;
    for (int k = 8; k < kKeyLength[level]; k += 8)
      h = (h ^ (h >> 29)) + Load8(p + k) * 0xC2B2AE3D27D4EB4Fu;
  }
  return static_cast<unsigned>(h >> 32) >> Levels[level].shift;
}

// Empties the chains, with about one bucket for every two of `positions`.
void ClearChains(Chains& chains, unsigned positions) {
  int bits = std::clamp(static_cast<int>(std::bit_width(positions)) - 1, 6, kMaxBucketBits);
  chains.buckets = 1 << bits;
  chains.shift = 32 - bits;
  for (int b = 0; b < chains.buckets; ++b) {
    WORD head = static_cast<WORD>(kRecordBufferSize + b);
    chains.next[head] = kNone;
    chains.bucket[b] = {head, head, 0};
  }
  chains.linked = 0;
}

void Link(Chains& chains, unsigned bucket, WORD p) {
  Bucket& b = chains.bucket[bucket];
  chains.next[p] = kNone;
  chains.next[b.newest] = p;
  b.newest = p;
  ++b.count;
}

// The bucket's oldest entry at or above `lowest` (kNone, above every
// position, when there is none); entries below it are passed for good.
WORD FirstInWindow(Chains& chains, unsigned bucket, int lowest) {
  Bucket& b = chains.bucket[bucket];
  WORD e = chains.next[b.cursor];
  if (e < lowest) {
    WORD before;
    do {
      before = e;
      e = chains.next[e];
      --b.count;
    } while (e < lowest);
    b.cursor = before;
  }
  return e;
}

// Length of the common prefix of the bytes from p and from q, at most cap:
// eight bytes at a time, so that long equal stretches cost little.
WORD CommonLength(int p, int q, int cap) {
  int n = 0;
  while (n + 8 <= cap) {
    if (std::uint64_t differ = Load8(p + n) ^ Load8(q + n)) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                           : std::countl_zero(differ);
      return static_cast<WORD>(n + bit / 8);
    }
    n += 8;
  }
  while (n < cap && BufI[p + n] == BufI[q + n]) ++n;
  return static_cast<WORD>(n);
}

// Adds the run of `length` bytes at `start` in front of its byte's list.
void AddRun(int start, WORD length, WORD* first) {
  if (length < 2) return;
  BYTE value = BufI[start];
  NextRunOf[start] = first[value];
  first[value] = static_cast<WORD>(start);
}

void BeginRecord() {
  // Runs are needed up to the farthest byte a match can reach; one cut short
  // at the end is longer than any match there anyway. They are counted from
  // the end, eight positions at a time where all eight go on a run, and each
  // run is put in front of its byte's list when its start is passed.
  const int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  std::fill(std::begin(RunCursor), std::end(RunCursor), kNone);
  WORD run = 1;
  WORD boundaries = 1;
  RunLength[end - 1] = run;
  int p = end - 2;
  for (; p >= 7; p -= 8) {
    if (Load8(p - 7) == Load8(p - 6)) {
      for (int k = 0; k < 8; ++k) RunLength[p - k] = static_cast<WORD>(run + 1 + k);
      run = static_cast<WORD>(run + 8);
      continue;
    }
    for (int q = p; q > p - 8; --q) {
      if (BufI[q] == BufI[q + 1]) {
        ++run;
      } else {
        AddRun(q + 1, run, RunCursor);
        run = 1;
        ++boundaries;
      }
      RunLength[q] = run;
    }
  }
  for (; p >= 0; --p) {
    if (BufI[p] == BufI[p + 1]) {
      ++run;
    } else {
      AddRun(p + 1, run, RunCursor);
      run = 1;
      ++boundaries;
    }
    RunLength[p] = run;
  }
  AddRun(0, run, RunCursor);
  ClearChains(Pairs, boundaries);
  LevelsMade = false;
  Debt = 0;
}

// Links the positions below `at` that start no run into the pair chains; a
// run's positions are skipped up to its last byte, which starts none.
void LinkPairsUpTo(WORD at) {
  int p = Pairs.linked;
  while (p < at) {
    if (RunLength[p] > 1) {
      p += RunLength[p] - 1;
      continue;
    }
    Link(Pairs, PairBucket(PairAt(p)), static_cast<WORD>(p));
    ++p;
  }
  Pairs.linked = static_cast<WORD>(p);
}

// Keeps `length` from `from` when it beats the best; candidates come farthest
// first, so an equal length never replaces it. True when no nearer candidate
// can beat it: it reached `cap`, or it is at least as long as its distance d
// and ends in a mismatch. Then the bytes up to its end repeat with period d,
// and a nearer candidate matching further would, with the first, repeat with
// a common divisor of both periods and so match the byte where the first
// one stopped.
bool Improves(Best& best, WORD length, WORD from, WORD at, WORD cap) {
  if (length <= best.length) return false;
  best = {length, from};
  return length == cap || length >= at - from;
}

// At a position that starts no run: the earlier positions with the same two
// bytes, farthest first from `e`, up to `cap`. Returns the candidates visited.
int WalkPairs(WORD e, WORD at, WORD cap, Best& best) {
  const WORD pair = PairAt(at);
  int visited = 0;
  for (; e < at; e = Pairs.next[e]) {
    ++visited;
    if (PairAt(e) != pair) continue;
    if (best.length >= 2 && BufI[e + best.length] != BufI[at + best.length]) continue;
    if (Improves(best, static_cast<WORD>(2 + CommonLength(e + 2, at + 2, cap - 2)), e, at, cap))
      break;
  }
  return visited;
}

// At a position that starts a run of `run` equal bytes. A candidate with more
// of such a run left matches exactly `run` bytes, one with less matches what
// it has, and only one with exactly `run` left can match on behind it: those
// are the runs that end in the same byte pair as this one, from `end` on in
// the pair chains. Returns the candidates visited.
int WalkRuns(WORD end, WORD at, int lowest, WORD cap, Best& best) {
  const WORD run = RunLength[at];
  const WORD reach = std::min(run, cap);
  int visited = 0;
  if (run < cap) {
    const int last = at + run - 1;
    const WORD pair = PairAt(last);
    for (; end < at; end = Pairs.next[end]) {
      ++visited;
      if (end < lowest + run - 1) continue;  // its run begins outside the window
      const WORD from = static_cast<WORD>(end - run + 1);
      if (RunLength[from] != run || PairAt(end) != pair) continue;
      if (best.length > run && BufI[from + best.length] != BufI[at + best.length]) continue;
      if (Improves(best,
                   static_cast<WORD>(run + 1 + CommonLength(end + 2, last + 2, cap - run - 1)),
                   from, at, cap))
        break;
    }
    if (best.length) return visited;
  }
  // No candidate goes on behind the run: the farthest one with at least
  // `reach` bytes of the run left wins, else the longest rest of a run.
  WORD& cursor = RunCursor[BufI[at]];
  while (cursor != kNone && cursor + RunLength[cursor] < lowest + 2) cursor = NextRunOf[cursor];
  for (WORD start = cursor; start != kNone && start < at; start = NextRunOf[start]) {
    ++visited;
    WORD from = static_cast<WORD>(std::max<int>(start, lowest));
    WORD left = static_cast<WORD>(start + RunLength[start] - from);
    if (left < 2) continue;
    if (left >= reach) {
      best = {reach, from};
      break;
    }
    if (left > best.length) best = {left, from};
  }
  return visited;
}

// The pair chain that holds a position's candidates: its own pair, or for
// a run the pair its run ends in.
unsigned PairBucketOf(WORD at) { return PairBucket(PairAt(at + RunLength[at] - 1)); }

// The candidates of the pair chains, farthest first, up to `cap`.
int WalkShort(WORD at, int lowest, WORD cap, Best& best) {
  WORD first = FirstInWindow(Pairs, PairBucketOf(at), lowest);
  return BufI[at] == BufI[at + 1] ? WalkRuns(first, at, lowest, cap, best)
                                  : WalkPairs(first, at, cap, best);
}

WORD KeyLength(int level) { return level == kPairLevel ? 2 : kKeyLength[level]; }

// The chains of `level`, farthest first, up to `cap`.
void WalkLevel(int level, WORD at, int lowest, WORD cap, Best& best) {
  if (level == kPairLevel) {
    WalkShort(at, lowest, cap, best);
    return;
  }
  Chains& chains = Levels[level];
  for (WORD p = chains.linked; p < at; ++p) Link(chains, KeyBucket(level, p), p);
  chains.linked = at;
  for (WORD e = FirstInWindow(chains, KeyBucket(level, at), lowest); e < at; e = chains.next[e]) {
    if (best.length && BufI[e + best.length] != BufI[at + best.length]) continue;
    if (Improves(best, CommonLength(e, at, cap), e, at, cap)) break;
  }
}

// Longest key first: the first level with a candidate that shares its whole
// key holds every candidate that can win, and the key of the level above
// bounds how long they can match.
__attribute__((noinline)) Best WalkLevelsDown(WORD at, int lowest) {
  WORD cap = kMaxMatch;
  for (int level = kLevels - 1;; --level) {
    Best best{0, 0};
    WalkLevel(level, at, lowest, cap, best);
    if (level == kPairLevel || best.length >= KeyLength(level)) return best;
    cap = static_cast<WORD>(KeyLength(level) - 1);
  }
}

__attribute__((noinline)) void MakeLevels() {
  for (Chains& chains : Levels) ClearChains(chains, FLen);
  LevelsMade = true;
}

void FindBest() {
  const WORD at = static_cast<WORD>(AtI);
  LinkPairsUpTo(at);
  if (at == 0) return;
  const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
  Best best{0, 0};
  const unsigned bucket = PairBucketOf(at);
  const WORD first = FirstInWindow(Pairs, bucket, lowest);
  const WORD run = RunLength[at];
  // A long pair chain (runs long enough go by runs) is left to the longer
  // keys, once the record's long walks have cost about as much as making them.
  if (LevelsMade && run < kLongestKey && Pairs.bucket[bucket].count > kLongChain) {
    best = WalkLevelsDown(at, lowest);
  } else {
    int visited = run > 1 ? WalkRuns(first, at, lowest, kMaxMatch, best)
                          : WalkPairs(first, at, kMaxMatch, best);
    if (visited > kLongChain && run < kLongestKey && (Debt += visited) >= FLen && !LevelsMade)
      MakeLevels();
  }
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
