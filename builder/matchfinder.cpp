// The fast exact match finder: candidates walked farthest first, so that the
// first one reaching the longest possible match ends the search.
//
// Every position that does not start a run of equal bytes (the last byte of
// each run) is linked, oldest first, into the chain of the positions with
// the same two bytes; a position inside a run is judged against whole runs
// instead, so long runs cost no more than short ones. Where a pair's chain
// is long (pictures of few byte values), the search goes through levels:
// the same positions sorted by keys of 3, 5, 8 and 16 bytes, each bucket's
// entries one stretch of an array, so that a search knows how many
// candidates a level has before it walks them. It starts at the level the
// last search found its match in and goes up while the stretch is long, then
// down with the match the level above rules out. A level is sorted, from the
// window on, only once the record has paid about its cost in long walks of
// the level below it. Once a long walk has a match, the stretch of the key
// that ends where that match stops (a few bytes further on, shifted back)
// holds every candidate that can beat it; when that is shorter, it is walked
// instead of the rest. The tables are sized to the record. The result at
// every position is the exhaustive scan's: the longest match within the
// window, and of equally long ones the farthest.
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
// A walk or a stretch with more candidates than this in the window is long.
constexpr int kLongChain = 16;
// A level is sorted once the stretches below it have had this share of its
// positions more than kLongChain: a walk's visit costs several entries' sorting.
constexpr int kDebtShare = 4;
// Runs shorter than this may go through the levels.
constexpr int kLongRun = 16;
// The key lengths of the levels, shortest first.
constexpr WORD kKeyLength[] = {3, 5, 8, 16};
constexpr int kLevels = sizeof kKeyLength / sizeof kKeyLength[0];
static_assert(kKeyLength[kLevels - 1] <= 16);
// Level -1 is the pair chains with the runs.
constexpr int kPairLevel = -1;

// Chains of positions whose pairs fall in the same bucket, oldest first, each
// starting at its bucket's own head slot behind the positions. Every chain
// holds the whole record: a walk ends at the position it is made for.
struct Bucket {
  WORD newest;  // the bucket's newest entry (its head when empty)
  WORD oldest;  // its oldest entry that can still be in the window
};

struct Chains {
  WORD next[kRecordBufferSize + kMaxBuckets];
  WORD previous[kRecordBufferSize];  // the entry before, or a head slot
  Bucket bucket[kMaxBuckets];
  int buckets;
  int shift;  // 32 minus the bits of a bucket index
};

Chains Pairs;

// The positions of the pair chains (the last bytes of runs) sorted by the
// bucket of their key, then by position: the entries of a bucket before a
// position are its candidates.
struct Level {
  WORD sorted[kRecordBufferSize];
  WORD rank[kRecordBufferSize];  // where each position is in `sorted`
  WORD cursor[kMaxBuckets];      // per bucket: its oldest entry that can be in the window
  bool made;
  int debt;  // candidates beyond kLongChain in the level below while this one is not made
};
Level Levels[kLevels];
bool LevelsMade;
int LevelShift;  // 32 minus the bits of a level's bucket index
int LevelBuckets;
int LastIndexed;                  // the last position the levels hold
WORD Indexed[kRecordBufferSize];  // those positions, oldest first
int IndexedCount;
WORD KeyOf[kRecordBufferSize];  // while sorting: the bucket of each one
int Hint;                       // the level the last search through the levels found its match in
int Debt;                       // visits beyond kLongChain in the pair walks of this record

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

// The bucket of the key of `length` bytes at p (at most 16).
inline __attribute__((always_inline)) unsigned KeyBucket(int p, int length) {
  std::uint64_t low = Load8(p);
  if (length < 8) low &= ~std::uint64_t{0} >> (64 - 8 * length);
  std::uint64_t h = low * 0x9E3779B97F4A7C15u;
  if (length > 8) {
    std::uint64_t high = Load8(p + 8);
    if (length < 16) high &= ~std::uint64_t{0} >> (64 - 8 * (length - 8));
    h = (h ^ (h >> 29)) + high * 0xC2B2AE3D27D4EB4Fu;
  }
  return static_cast<unsigned>(h >> 32) >> LevelShift;
}
static_assert(std::endian::native == std::endian::little);

// Empties the chains, with about one bucket for every two of `positions`.
void ClearChains(Chains& chains, unsigned positions) {
  int bits = std::clamp(static_cast<int>(std::bit_width(positions)) - 1, 6, kMaxBucketBits);
  chains.buckets = 1 << bits;
  chains.shift = 32 - bits;
  std::fill_n(chains.next + kRecordBufferSize, chains.buckets, kNone);
  for (int b = 0; b < chains.buckets; ++b) {
    WORD head = static_cast<WORD>(kRecordBufferSize + b);
    chains.bucket[b] = {head, kNone};
  }
}

// Links p behind the bucket's newest entry, keeping the entry before it.
void Link(Chains& chains, unsigned bucket, WORD p) {
  Bucket& b = chains.bucket[bucket];
  chains.next[p] = kNone;
  chains.next[b.newest] = p;
  chains.previous[p] = b.newest;
  b.newest = p;
}

// The bucket's oldest entry at or above `lowest`; entries below it are
// passed for good.
WORD FirstInWindow(Chains& chains, unsigned bucket, int lowest) {
  Bucket& b = chains.bucket[bucket];
  WORD e = b.oldest;
  if (e < lowest) {
    do e = chains.next[e];
    while (e < lowest);
    b.oldest = e;
  }
  return e;
}

// Length of the common prefix of the bytes from p and from q, at most cap:
// eight bytes at a time, so that long equal stretches cost little.
inline __attribute__((always_inline)) WORD CommonLength(int p, int q, int cap) {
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
  // the last byte of a run shorter than a match that a search can ask about.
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
      if (q <= lastLinked) Link(Pairs, PairBucket(PairAt(q)), static_cast<WORD>(q));
      start = q + 1;
    }
  }
  // Each run of two or more goes on its byte's list: such runs start where
  // a byte equals the next one but not the one before.
  std::uint64_t carry = 1;
  for (int w = 0; w < words; ++w) {
    std::uint64_t starts = ~Boundary[w] & (Boundary[w] << 1 | carry);
    carry = Boundary[w] >> 63;
    if (w == words - 1 && end % 64 != 0) starts &= ~std::uint64_t{0} >> (64 - end % 64);
    for (; starts; starts &= starts - 1) {
      const int p = w * 64 + std::countr_zero(starts);
      const WORD length = RunFrom(p);
      const BYTE value = BufI[p];
      RunStartLength[p] = length;
      NextRunOf[p] = kNone;
      if (RunCursor[value] == kNone)
        RunCursor[value] = static_cast<WORD>(p);
      else
        NextRunOf[lastRun[value]] = static_cast<WORD>(p);
      lastRun[value] = static_cast<WORD>(p);
    }
  }
  for (int b = 0; b < Pairs.buckets; ++b)
    Pairs.bucket[b].oldest = Pairs.next[kRecordBufferSize + b];
  LastIndexed = FLen + kLongRun - 3;
  for (Level& level : Levels) level.made = false, level.debt = 0;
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
inline __attribute__((always_inline)) int WalkPairs(WORD e, WORD at, WORD cap, Best& best) {
  const WORD pair = PairAt(at);
  int visited = 0;
  // The farthest with the same pair (another pair of the bucket may not share it).
  for (; e < at; e = Pairs.next[e]) {
    ++visited;
    if (PairAt(e) != pair) continue;
    if (Improves(best, static_cast<WORD>(2 + CommonLength(e + 2, at + 2, cap - 2)), e, at, cap))
      return visited;
    break;
  }
  if (e >= at) return visited;
  // Then the byte that must match to beat the best rules out most candidates
  // before their pair.
  for (e = Pairs.next[e]; e < at; e = Pairs.next[e]) {
    ++visited;
    if (BufI[e + best.length] != BufI[at + best.length] || PairAt(e) != pair) continue;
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

// The index of the bucket's oldest entry at or above `lowest`; entries below
// it are passed for good. The bucket holds an entry above it: the search's own.
int FirstInLevel(Level& level, unsigned bucket, int lowest) {
  WORD i = level.cursor[bucket];
  while (level.sorted[i] < lowest) ++i;
  level.cursor[bucket] = i;
  return i;
}

// The candidates of a level before `last` in the window.
struct Stretch {
  const WORD* first;
  const WORD* end;
};

Stretch StretchOf(int level, WORD last, int lowest) {
  Level& index = Levels[level];
  const int first = FirstInLevel(index, KeyBucket(last, kKeyLength[level]), lowest);
  return {index.sorted + first, index.sorted + index.rank[last]};
}

// Whether a nearer candidate than the best matches further: such a candidate
// shares the key that ends at the byte the best stopped at, so the key's
// stretch, shifted back, holds all of them, farthest first. Returns the
// candidates visited there, or -1 where no made level has such a key at the
// last byte of a run, or its stretch is no shorter than the `remaining` ones.
__attribute__((noinline)) int Beyond(WORD at, int lowest, WORD cap, Best& best, int remaining) {
  for (int level = kLevels - 1; level >= 0; --level) {
    const int shift = best.length + 1 - kKeyLength[level];
    if (!Levels[level].made || shift < 0) continue;
    const WORD p = static_cast<WORD>(at + shift);
    if (p > LastIndexed || BufI[p] == BufI[p + 1]) continue;
    const Stretch s = StretchOf(level, p, lowest);
    if (s.end - s.first >= remaining) return -1;
    const WORD* e = s.first;
    for (; e < s.end; ++e) {
      const int from = *e - shift;
      if (from < lowest || BufI[from + best.length] != BufI[at + best.length]) continue;
      if (Improves(best, CommonLength(from, at, cap), static_cast<WORD>(from), at, cap)) break;
    }
    return static_cast<int>(e - s.first);
  }
  return -1;
}

// The candidates of a level's stretch at a position that starts a run of
// `run` bytes (1: no run), farthest first, up to `cap`. Only the last byte of
// a run as long or longer, with the same key behind it, can match beyond the
// run; the key is the one at the run's last byte.
int WalkStretch(Stretch s, WORD at, WORD run, int lowest, WORD cap, Best& best) {
  const WORD last = static_cast<WORD>(at + run - 1);
  bool tried = false;
  const WORD* e = s.first;
  for (; e < s.end; ++e) {
    const WORD q = *e;
    if (q < lowest + run - 1) continue;  // its run begins outside the window
    const WORD from = static_cast<WORD>(q - run + 1);
    if (best.length && BufI[from + best.length] != BufI[at + best.length]) continue;
    if (RunEndLength[q] < run) continue;
    const WORD behind = CommonLength(q, last, cap - run + 1);
    if (behind && Improves(best, static_cast<WORD>(run - 1 + behind), from, at, cap)) break;
    if (behind && !tried && s.end - e > kLongChain) {
      tried = true;
      const int beyond = Beyond(at, lowest, cap, best, static_cast<int>(s.end - e));
      if (beyond >= 0) return static_cast<int>(e - s.first) + 1 + beyond;
    }
  }
  return static_cast<int>(e - s.first);
}

// Sorts the indexed positions from the window on by the buckets of the
// level's key (a counting sort filled from the back, so each bucket stays in
// position order); each cursor starts at its bucket's first entry.
// The buckets of the indexed positions from `first` on.
template <int kLength>
void HashKeys(int first) {
  for (int i = first; i < IndexedCount; ++i)
    KeyOf[i] = static_cast<WORD>(KeyBucket(Indexed[i], kLength));
}

__attribute__((noinline)) void MakeLevel(int level, int lowest) {
  Level& index = Levels[level];
  // Positions below the window are never candidates again.
  const int first =
      static_cast<int>(std::lower_bound(Indexed, Indexed + IndexedCount, lowest) - Indexed);
  static_assert(kLevels == 4);
  if (level == 0)
    HashKeys<kKeyLength[0]>(first);
  else if (level == 1)
    HashKeys<kKeyLength[1]>(first);
  else if (level == 2)
    HashKeys<kKeyLength[2]>(first);
  else
    HashKeys<kKeyLength[3]>(first);
  WORD* end = index.cursor;
  std::fill_n(end, LevelBuckets, WORD{0});
  for (int i = first; i < IndexedCount; ++i) ++end[KeyOf[i]];
  WORD sum = static_cast<WORD>(first);
  for (int b = 0; b < LevelBuckets; ++b) end[b] = sum = static_cast<WORD>(sum + end[b]);
  for (int i = IndexedCount - 1; i >= first; --i) {
    const WORD at = --end[KeyOf[i]];
    index.sorted[at] = Indexed[i];
    index.rank[Indexed[i]] = at;
  }
  index.made = true;
}

// The positions the levels hold (the last bytes of runs a search through
// them can end at), the levels' size, and the first level.
__attribute__((noinline)) void BeginLevels(int lowest) {
  int count = 0;
  for (int w = 0; w <= LastIndexed / 64; ++w)
    for (std::uint64_t bits = Boundary[w]; bits; bits &= bits - 1) {
      const int q = w * 64 + std::countr_zero(bits);
      if (q <= LastIndexed) Indexed[count++] = static_cast<WORD>(q);
    }
  IndexedCount = count;
  int bits = std::clamp(static_cast<int>(std::bit_width(static_cast<unsigned>(count))) - 1, 6,
                        kMaxBucketBits);
  LevelBuckets = 1 << bits;
  LevelShift = 32 - bits;
  LevelsMade = true;
  Hint = 0;
  MakeLevel(0, lowest);
}

// Through the levels: up from the shortest key while a level's stretch is
// long (and the next level is made, or has been paid for), then down from
// there: the first level with a candidate that shares its whole key holds
// every candidate that can win, and the key of the level above bounds how
// long they can match. Below the shortest key come the pair chains.
__attribute__((noinline)) Best Climb(WORD at, WORD run, int lowest) {
  const WORD last = static_cast<WORD>(at + run - 1);
  Stretch stretch[kLevels];
  const int start = Hint;
  int top = start;
  stretch[top] = StretchOf(top, last, lowest);
  int candidates = static_cast<int>(stretch[top].end - stretch[top].first);
  while (top + 1 < kLevels && candidates > kLongChain) {
    Level& next = Levels[top + 1];
    if (!next.made) {
      if (next.debt * kDebtShare < IndexedCount) break;
      MakeLevel(top + 1, lowest);
    }
    ++top;
    stretch[top] = StretchOf(top, last, lowest);
    candidates = static_cast<int>(stretch[top].end - stretch[top].first);
  }
  WORD cap = kMaxMatch;
  for (int level = top;; --level) {
    Best best{0, 0};
    if (level == kPairLevel) {
      WORD first = FirstInWindow(Pairs, PairBucket(PairAt(last)), lowest);
      if (run > 1)
        WalkRuns(first, at, run, lowest, cap, best);
      else
        WalkPairs(first, at, cap, best);
      Hint = 0;
      return best;
    }
    if (level < start) stretch[level] = StretchOf(level, last, lowest);
    const int visited = WalkStretch(stretch[level], at, run, lowest, cap, best);
    // Long walks at the top pay for the level above.
    if (level == top && top + 1 < kLevels && visited > kLongChain)
      Levels[top + 1].debt += visited - kLongChain;
    if (best.length >= run - 1 + KeyLength(level)) {
      Hint = level;
      return best;
    }
    cap = static_cast<WORD>(run - 2 + KeyLength(level));
  }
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
    // Once the record's long walks have cost about as much as making the
    // first level, the levels take every search but those of long runs.
    if (LevelsMade && run < kLongRun) {
      best = Climb(at, run, lowest);
    } else {
      const WORD first = FirstInWindow(Pairs, PairBucket(PairAt(key)), lowest);
      int visited = run > 1 ? WalkRuns(first, at, run, lowest, kMaxMatch, best)
                            : WalkPairs(first, at, kMaxMatch, best);
      if (visited > kLongChain && run < kLongRun && (Debt += visited - kLongChain) >= FLen &&
          !LevelsMade)
        BeginLevels(lowest);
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
