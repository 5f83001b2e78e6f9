// The fast exact match finder: candidates walked farthest first, so that the
// first one reaching the longest possible match ends the search.
//
// Every position that does not start a run of equal bytes is linked, oldest
// first, into the chain of the positions with the same two bytes; a position
// inside a run is judged against whole runs instead, so long runs cost no
// more than short ones. Where a pair's chain is long (pictures of few byte
// values), the search goes through chains of positions that share 16, 8 or
// 4 bytes, made only once a record has paid about their cost in long walks.
// The tables are sized to the record. The result at every position is the
// exhaustive scan's: the longest match within the window, and of equally
// long ones the farthest.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "compress.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr WORD kNone = 0xFFFF;
constexpr int kMaxBucketBits = 13;
constexpr int kMaxBuckets = 1 << kMaxBucketBits;
// A pair chain with more candidates than this in the window is long.
constexpr int kLongChain = 32;
// The key lengths of the longer chains, shortest first.
constexpr WORD kKeyLength[] = {4, 8, 16};
constexpr int kLevels = sizeof kKeyLength / sizeof kKeyLength[0];
constexpr WORD kLongestKey = kKeyLength[kLevels - 1];
// Level -1 is the pair chains with the runs.
constexpr int kPairLevel = -1;

// Chains of positions whose keys fall in the same bucket, oldest first, each
// starting at its bucket's own head slot behind the positions. Every chain
// holds the whole record: a walk ends at the position it is made for.
struct Bucket {
  WORD newest;  // the bucket's newest entry (its head when empty)
  WORD cursor;  // the entry before its oldest one in the window
};

struct Chains {
  WORD next[kRecordBufferSize + kMaxBuckets];
  WORD previous[kRecordBufferSize];  // pairs: the entry before, or a head slot
  WORD order[kRecordBufferSize];     // pairs: how many entries come before
  Bucket bucket[kMaxBuckets];
  int buckets;
  int shift;  // 32 minus the bits of a bucket index
};

Chains Pairs;
Chains Levels[kLevels];
bool LevelsMade;
int Debt;  // candidates visited in long pair chains of this record

// Bit q is set where the byte at q differs from the next one (and at the
// last position runs are known for), so a run ends at each set bit.
std::uint64_t Boundary[kRecordBufferSize / 64 + 1];
WORD RunEndLength[kRecordBufferSize];    // at a run's last byte: the run's length
WORD RunStartLength[kRecordBufferSize];  // at the start of a run of 2 or more: its length
WORD NextRunOf[kRecordBufferSize];       // next run (2 or more) of the same byte
WORD RunCursor[256];                     // per byte: its first run that can still match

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

WORD PairAt(int p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

unsigned PairBucket(WORD pair) { return (pair * 2654435761u) >> Pairs.shift; }

// The buckets of the keys of 4, 8 and 16 bytes at p, from two loads.
struct KeyBuckets {
  unsigned of[kLevels];
};
static_assert(kKeyLength[0] == 4 && kKeyLength[1] == 8 && kKeyLength[2] == 16);

KeyBuckets KeyBucketsAt(int p) {
  const std::uint64_t low = Load8(p);
  const std::uint64_t first4 =
      std::endian::native == std::endian::little ? low << 32 : low & 0xFFFFFFFF00000000u;
  const std::uint64_t h4 = first4 * 0x9E3779B97F4A7C15u;
  const std::uint64_t h8 = low * 0x9E3779B97F4A7C15u;
  const std::uint64_t h16 = (h8 ^ (h8 >> 29)) + Load8(p + 8) * 0xC2B2AE3D27D4EB4Fu;
  const int shift = Levels[0].shift;  // every level has as many buckets
  return {{static_cast<unsigned>(h4 >> 32) >> shift, static_cast<unsigned>(h8 >> 32) >> shift,
           static_cast<unsigned>(h16 >> 32) >> shift}};
}

// Empties the chains, with about one bucket for every two of `positions`.
void ClearChains(Chains& chains, unsigned positions) {
  int bits = std::clamp(static_cast<int>(std::bit_width(positions)) - 1, 6, kMaxBucketBits);
  chains.buckets = 1 << bits;
  chains.shift = 32 - bits;
  std::fill_n(chains.next + kRecordBufferSize, chains.buckets, kNone);
  for (int b = 0; b < chains.buckets; ++b) {
    WORD head = static_cast<WORD>(kRecordBufferSize + b);
    chains.bucket[b] = {head, head};
  }
}

// Links p behind the bucket's newest entry; the pair chains also keep, for
// every entry, the entry before it.
template <bool kWithPrevious>
void Link(Chains& chains, unsigned bucket, WORD p) {
  Bucket& b = chains.bucket[bucket];
  chains.next[p] = kNone;
  chains.next[b.newest] = p;
  if (kWithPrevious) chains.previous[p] = b.newest;
  b.newest = p;
}

// Numbers the entries of every pair chain, oldest first.
void NumberPairs() {
  for (int b = 0; b < Pairs.buckets; ++b) {
    WORD n = 0;
    for (WORD e = Pairs.next[kRecordBufferSize + b]; e != kNone; e = Pairs.next[e])
      Pairs.order[e] = n++;
  }
}

// The bucket's oldest entry at or above `lowest`; entries below it are
// passed for good.
WORD FirstInWindow(Chains& chains, unsigned bucket, int lowest) {
  Bucket& b = chains.bucket[bucket];
  WORD e = chains.next[b.cursor];
  if (e < lowest) {
    WORD before;
    do {
      before = e;
      e = chains.next[e];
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

// Equal bytes from p on: up to the next run boundary.
inline WORD RunFrom(int p) {
  int w = p / 64;
  std::uint64_t bits = Boundary[w] >> (p % 64);
  if (bits) return static_cast<WORD>(std::countr_zero(bits) + 1);
  while (!Boundary[++w]) {
  }
  return static_cast<WORD>(w * 64 + std::countr_zero(Boundary[w]) - p + 1);
}

// The boundary bits of the 64 positions from q: where a byte differs from the next.
std::uint64_t BoundaryBits(int q) {
  std::uint64_t bits = 0;
  if (q + 65 > kRecordBufferSize) {  // the buffer's end: its last byte ends a run
    for (int k = 0; k < 64 && q + k < kRecordBufferSize; ++k)
      if (q + k + 1 == kRecordBufferSize || BufI[q + k] != BufI[q + k + 1])
        bits |= std::uint64_t{1} << k;
    return bits;
  }
#if defined(__SSE2__)
  for (int k = 0; k < 64; k += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BufI + q + k));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(BufI + q + k + 1));
    auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
    bits |= static_cast<std::uint64_t>(~equal & 0xFFFF) << k;
  }
#else
  for (int k = 0; k < 64; ++k)
    bits |= static_cast<std::uint64_t>(BufI[q + k] != BufI[q + k + 1]) << k;
#endif
  return bits;
}

void BeginRecord() {
  // Runs are needed up to the farthest byte a match can reach; one cut short
  // at the end is longer than any match there anyway.
  const int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  const int words = (end + 63) / 64;
  for (int w = 0; w < words; ++w) Boundary[w] = BoundaryBits(w * 64);
  Boundary[(end - 1) / 64] |= std::uint64_t{1} << ((end - 1) % 64);
  if ((end % 64) != 0) Boundary[(end - 1) / 64] &= ~std::uint64_t{0} >> (63 - (end - 1) % 64);
  // Each run's last byte starts no run: it goes into its pair chain, up to
  // the last byte of a run shorter than a match that a search can ask about;
  // each run of two or more goes on its byte's list.
  std::fill(std::begin(RunCursor), std::end(RunCursor), kNone);
  WORD lastRun[256];
  unsigned boundaries = 0;
  for (int w = 0; w < words; ++w) boundaries += static_cast<unsigned>(std::popcount(Boundary[w]));
  ClearChains(Pairs, boundaries);
  const int lastLinked = FLen + kMaxMatch - 3;
  int start = 0;
  for (int w = 0; w < words; ++w) {
    for (std::uint64_t bits = Boundary[w]; bits; bits &= bits - 1) {
      const int q = w * 64 + std::countr_zero(bits);
      const WORD length = static_cast<WORD>(q - start + 1);
      RunEndLength[q] = length;
      if (q <= lastLinked) Link<true>(Pairs, PairBucket(PairAt(q)), static_cast<WORD>(q));
      if (length >= 2) {
        BYTE value = BufI[start];
        RunStartLength[start] = length;
        NextRunOf[start] = kNone;
        if (RunCursor[value] == kNone)
          RunCursor[value] = static_cast<WORD>(start);
        else
          NextRunOf[lastRun[value]] = static_cast<WORD>(start);
        lastRun[value] = static_cast<WORD>(start);
      }
      start = q + 1;
    }
  }
  LevelsMade = false;
  Debt = 0;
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
    // The byte that must match to beat the best rules out most candidates
    // before their pair (which another pair of the bucket may not share).
    if (best.length >= 2 ? BufI[e + best.length] != BufI[at + best.length] : PairAt(e) != pair)
      continue;
    if (best.length >= 2 && PairAt(e) != pair) continue;
    if (Improves(best, static_cast<WORD>(2 + CommonLength(e + 2, at + 2, cap - 2)), e, at, cap))
      break;
  }
  return visited;
}

// At a position that starts a run of `run` equal bytes. A candidate with more
// of such a run left matches exactly `run` bytes, one with less matches what
// it has, and only one with exactly `run` left can match on behind it: those
// are the runs that end in the same byte pair as this one, from `end` on in
// the pair chains (kNone: none). Returns the candidates visited.
int WalkRuns(WORD end, WORD at, WORD run, int lowest, WORD cap, Best& best) {
  const WORD reach = std::min(run, cap);
  int visited = 0;
  if (run < cap) {
    const int last = at + run - 1;
    const WORD pair = PairAt(last);
    for (; end < at; end = Pairs.next[end]) {
      ++visited;
      if (end < lowest + run - 1) continue;  // its run begins outside the window
      const WORD from = static_cast<WORD>(end - run + 1);
      if (RunEndLength[end] < run || PairAt(end) != pair) continue;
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
  while (cursor != kNone && cursor + RunStartLength[cursor] < lowest + 2)
    cursor = NextRunOf[cursor];
  for (WORD start = cursor; start != kNone && start < at; start = NextRunOf[start]) {
    ++visited;
    WORD from = static_cast<WORD>(std::max<int>(start, lowest));
    WORD left = static_cast<WORD>(start + RunStartLength[start] - from);
    if (left < 2) continue;
    if (left >= reach) {
      best = {reach, from};
      break;
    }
    if (left > best.length) best = {left, from};
  }
  return visited;
}

WORD KeyLength(int level) { return level == kPairLevel ? 2 : kKeyLength[level]; }

// The chains of `level`, farthest first, up to `cap`.
void WalkLevel(int level, WORD at, int lowest, WORD cap, Best& best) {
  if (level == kPairLevel) {
    // The pair chain of a position, or for a run the pair its run ends in.
    const WORD run = RunFrom(at);
    WORD first = FirstInWindow(Pairs, PairBucket(PairAt(at + run - 1)), lowest);
    if (run > 1)
      WalkRuns(first, at, run, lowest, cap, best);
    else
      WalkPairs(first, at, cap, best);
    return;
  }
  Chains& chains = Levels[level];
  for (WORD e = FirstInWindow(chains, KeyBucketsAt(at).of[level], lowest); e < at;
       e = chains.next[e]) {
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

// Every position the search asks about, linked into the chains of every key.
__attribute__((noinline)) void MakeLevels() {
  for (Chains& chains : Levels) ClearChains(chains, FLen);
  const int last = FLen > 1 ? FLen - 2 : 0;
  for (int p = 0; p <= last; ++p) {
    KeyBuckets buckets = KeyBucketsAt(p);
    for (int level = 0; level < kLevels; ++level)
      Link<false>(Levels[level], buckets.of[level], static_cast<WORD>(p));
  }
  NumberPairs();
  LevelsMade = true;
}

void FindBest() {
  const WORD at = static_cast<WORD>(AtI);
  if (at == 0) return;
  const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
  const WORD run = RunFrom(at);
  const WORD key = static_cast<WORD>(at + run - 1);
  Best best{0, 0};
  // The entries before the key position in its chain tell at once whether
  // the chain holds any candidate in the window: the first one back with
  // the same pair (after a few of other pairs, the walk just goes on). A
  // run of a whole match needs none: any rest of a run as long wins.
  const int oldest = lowest + run - 1;
  WORD before = kNone;
  if (run < kMaxMatch) {
    const WORD pair = PairAt(key);
    before = Pairs.previous[key];
    for (int other = 0; before < at && before >= oldest && PairAt(before) != pair; ++other) {
      if (other == 4) break;
      before = Pairs.previous[before];
    }
  }
  if (before >= at || before < oldest) {
    if (run > 1) WalkRuns(kNone, at, run, lowest, kMaxMatch, best);  // only rests of runs
  } else {
    const unsigned bucket = PairBucket(PairAt(key));
    const WORD first = FirstInWindow(Pairs, bucket, lowest);
    // A long pair chain (runs long enough go by runs) is left to the longer
    // keys, once the record's long walks have cost about as much as making them.
    if (LevelsMade && run < kLongestKey && Pairs.order[before] - Pairs.order[first] >= kLongChain) {
      best = WalkLevelsDown(at, lowest);
    } else {
      int visited = run > 1 ? WalkRuns(first, at, run, lowest, kMaxMatch, best)
                            : WalkPairs(first, at, kMaxMatch, best);
      if (visited > kLongChain && run < kLongestKey && (Debt += visited) >= FLen && !LevelsMade)
        MakeLevels();
    }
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
