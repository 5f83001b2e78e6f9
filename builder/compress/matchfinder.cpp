// The fast exact match finder: candidates walked farthest first, so that the
// first one reaching the longest possible match ends the search.
//
// Every position that does not start a run of equal bytes (the last byte of
// each run) is linked, oldest first, into the chain of the positions with
// the same two bytes; a position inside a run is judged against whole runs
// instead, so long runs cost no more than short ones. The chains are kept
// per run, not per position, so a record of long runs touches few pages.
// Where a pair's chain is long (pictures of few byte values), the search
// goes through levels: the same positions sorted by keys of 3, 5, 8 and 16
// bytes, each bucket's entries one stretch of an array, so that a search
// knows how many candidates a level has before it walks them. It starts at the level the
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

#include "compress/compress.h"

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

// The record's runs of equal bytes, in order, behind the heads of the pair
// chains: chains of runs whose last byte and the next fall in the same
// bucket, oldest first, each from its bucket's head. Every chain holds the
// whole record: a walk ends at the run it is made for. Everything a search
// of the chains needs is kept per run rather than per position, so a record
// of long runs touches few pages.
struct Run {
  WORD end;       // its last byte
  WORD start;     // its first byte (a head: its bucket's newest run)
  WORD next;      // the next run of its chain (a head: the oldest that can still be in the window)
  WORD nextSame;  // of 2 or more bytes: the next such run of the same byte (or the lists' end)
};
Run Runs[kMaxBuckets + 1 + kRecordBufferSize];  // the heads, the lists' end, the runs

// The positions of the pair chains (the last bytes of runs) sorted by the
// bucket of their key, then by position: the entries of a bucket before a
// position are its candidates.
struct Level {
  WORD sorted[kRecordBufferSize];
  WORD rank[kRecordBufferSize];  // where each position is in `sorted`
  WORD cursor[kMaxBuckets];      // per bucket: its oldest entry that can be in the window
};
Level Levels[kLevels];
WORD Indexed[kRecordBufferSize];    // the positions the levels hold, oldest first
WORD KeyOf[kRecordBufferSize];      // while sorting: the bucket of each one
WORD EndLength[kRecordBufferSize];  // at each position they hold: its run's length

// The small state, defined together so that it shares few pages (a record
// without levels touches none of the levels' tables).
int PairShift;  // 32 minus the bits of a bucket index, which is its head's index
int FirstRun;   // the first run, behind the heads and the end of the run lists
int LastRun;
bool LevelMade[kLevels];
int LevelDebt[kLevels];  // candidates beyond kLongChain in the level below while it is not made
bool LevelsMade;
int LevelShift;  // 32 minus the bits of a level's bucket index
int LevelBuckets;
int LastIndexed;  // the last position the levels hold
int IndexedCount;
int Hint;             // the level the last search through the levels found its match in
int Debt;             // visits beyond kLongChain in the pair walks of this record
WORD RunCursor[256];  // per byte: its first run of 2 or more that can still match (or the end)
// Bit q is set where the byte at q differs from the next one (and at the
// last position runs are known for), so a run ends at each set bit.
std::uint64_t Boundary[kRecordBufferSize / 64 + 1];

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

WORD PairAt(int p) {
  WORD pair;
  std::memcpy(&pair, BufI + p, 2);
  return pair;
}

unsigned PairBucket(WORD pair) { return (pair * 2654435761u) >> PairShift; }

// The ones in x.
int Popcount(std::uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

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

// The bucket's oldest run ending at or above `lowest`; runs below it are
// passed for good. The bucket holds the search's own run, which stops it.
WORD FirstInWindow(unsigned bucket, int lowest) {
  Run& head = Runs[bucket];
  WORD e = head.next;
  if (Runs[e].end < lowest) {
    do e = Runs[e].next;
    while (Runs[e].end < lowest);
    head.next = e;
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

// Empties the chains of the first `buckets` heads: each is its own newest.
void SetHeads(int buckets) {
#if defined(__SSE2__)
  static_assert(sizeof(Run) == 8);
  // Two heads a store, eight a turn (there are at least 64, a power of two);
  // their other fields are never read.
  __m128i heads = _mm_set_epi16(0, 0, 1, 0, 0, 0, 0, 0);
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4), eight = _mm_set1_epi16(8);
  __m128i heads2 = _mm_add_epi16(heads, two), heads4 = _mm_add_epi16(heads, four);
  __m128i heads6 = _mm_add_epi16(heads2, four);
  for (int b = 0; b < buckets; b += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Runs + b), heads);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Runs + b + 2), heads2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Runs + b + 4), heads4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Runs + b + 6), heads6);
    heads = _mm_add_epi16(heads, eight);
    heads2 = _mm_add_epi16(heads2, eight);
    heads4 = _mm_add_epi16(heads4, eight);
    heads6 = _mm_add_epi16(heads6, eight);
  }
#else
  for (int b = 0; b < buckets; ++b) Runs[b].start = static_cast<WORD>(b);
#endif
}

void BeginRecord() {
  // Runs are needed up to the farthest byte a match can reach; one cut short
  // at the end is longer than any match there anyway.
  const int end = std::min<int>(FLen + kMaxMatch + 2, kRecordBufferSize);
  const int words = (end + 63) / 64;
  unsigned count = 0;
  int w = 0;
#if defined(__SSE2__)
  // Every word but the last: its bits straight from four comparisons, and the
  // equal neighbours counted in the vector instead of a popcount per word
  // (each byte lane gains at most 4 a word, so 63 words fit in a byte).
  {
    auto load = [](int p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(BufI + p)); };
    auto mask = [](__m128i e) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e)));
    };
    __m128i equal = _mm_setzero_si128();
    while (w < words - 1) {
      const int stop = std::min(words - 1, w + 63);
      __m128i lanes = _mm_setzero_si128();
      for (; w < stop; ++w) {
        const int q = w * 64;
        const __m128i e0 = _mm_cmpeq_epi8(load(q), load(q + 1));
        const __m128i e1 = _mm_cmpeq_epi8(load(q + 16), load(q + 17));
        const __m128i e2 = _mm_cmpeq_epi8(load(q + 32), load(q + 33));
        const __m128i e3 = _mm_cmpeq_epi8(load(q + 48), load(q + 49));
        Boundary[w] = ~(mask(e0) | mask(e1) << 16 | mask(e2) << 32 | mask(e3) << 48);
        lanes = _mm_sub_epi8(_mm_sub_epi8(lanes, _mm_add_epi8(e0, e1)), _mm_add_epi8(e2, e3));
      }
      equal = _mm_add_epi64(equal, _mm_sad_epu8(lanes, _mm_setzero_si128()));
    }
    const int same = _mm_cvtsi128_si32(equal) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(equal, equal));
    count = static_cast<unsigned>(w * 64 - same);
  }
#endif
  for (; w < words; ++w) {
    std::uint64_t bits = BoundaryBits(w * 64);
    if (w == words - 1) {  // the last byte runs are known for ends one
      bits |= std::uint64_t{1} << ((end - 1) % 64);
      bits &= ~std::uint64_t{0} >> (63 - (end - 1) % 64);
    }
    Boundary[w] = bits;
    count += static_cast<unsigned>(Popcount(bits));
  }
  // About one bucket for every two runs; each chain starts at its head.
  const int bucketBits = std::clamp(static_cast<int>(std::bit_width(count)) - 1, 6, kMaxBucketBits);
  const int buckets = 1 << bucketBits;
  PairShift = 32 - bucketBits;
  SetHeads(buckets);
  // Then the end of every byte's list of runs, beyond any search.
  const WORD listEnd = static_cast<WORD>(buckets);
  Runs[listEnd] = {kNone, kNone, kNone, kNone};
  FirstRun = buckets + 1;
  // Each run's last byte goes into its pair chain, up to the last byte of a
  // run shorter than a match that a search can ask about; each run of two
  // or more onto its byte's list.
  std::fill(std::begin(RunCursor), std::end(RunCursor), listEnd);
  WORD lastRun[256];
  const int lastLinked = FLen + kMaxMatch - 3;
  int i = listEnd;  // the last run so far
  std::size_t start = 0;
  // Offsets of the full width: no widening per run.
  auto addRun = [&](std::size_t q) {
    Run& run = Runs[++i];
    run.end = static_cast<WORD>(q);
    run.start = static_cast<WORD>(start);
    if (q != start) {
      const BYTE value = BufI[q];
      run.nextSame = listEnd;
      if (RunCursor[value] == listEnd)
        RunCursor[value] = static_cast<WORD>(i);
      else
        Runs[lastRun[value]].nextSame = static_cast<WORD>(i);
      lastRun[value] = static_cast<WORD>(i);
    }
    start = q + 1;
  };
  // A run's `next` is set when a later one is linked behind it; a walk
  // never goes beyond its own run, so the newest one's is never read.
  auto link = [&](std::size_t q) {
    WORD pair;
    std::memcpy(&pair, BufI + q, 2);
    Run& head = Runs[PairBucket(pair)];
    Runs[head.start].next = static_cast<WORD>(i);
    head.start = static_cast<WORD>(i);
  };
  // The words whose every run is linked, then the rest one run at a time.
  const int linkedWords = std::min((lastLinked + 1) / 64, words);
  for (w = 0; w < linkedWords; ++w)
    for (std::uint64_t ends = Boundary[w]; ends; ends &= ends - 1) {
      const std::size_t q = static_cast<std::size_t>(w) * 64 + std::countr_zero(ends);
      addRun(q);
      link(q);
    }
  for (; w < words; ++w)
    for (std::uint64_t ends = Boundary[w]; ends; ends &= ends - 1) {
      const std::size_t q = static_cast<std::size_t>(w) * 64 + std::countr_zero(ends);
      addRun(q);
      if (q <= static_cast<std::size_t>(lastLinked))
        link(q);
      else
        Runs[i].next = kNone;
    }
  LastRun = i;
  LastIndexed = FLen + kLongRun - 3;
  std::fill(std::begin(LevelMade), std::end(LevelMade), false);
  std::fill(std::begin(LevelDebt), std::end(LevelDebt), 0);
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

// At a position that starts no run (the last byte of its run): the earlier
// run ends with the same two bytes, farthest first from run `e` (of the
// bucket of the pair at `at`, so its chain reaches at), up to `cap`.
// Returns the candidates visited.
inline __attribute__((always_inline)) int WalkPairs(WORD e, WORD at, WORD cap, Best& best) {
  const WORD pair = PairAt(at);
  int visited = 0;
  // The farthest with the same pair (another pair of the bucket may not share it).
  WORD q;
  for (; (q = Runs[e].end) < at; e = Runs[e].next) {
    ++visited;
    if (PairAt(q) != pair) continue;
    if (Improves(best, static_cast<WORD>(2 + CommonLength(q + 2, at + 2, cap - 2)), q, at, cap))
      return visited;
    break;
  }
  if (q >= at) return visited;
  // Then the byte that must match to beat the best rules out most candidates
  // before their pair.
  const BYTE* probe = BufI + best.length;
  BYTE wanted = BufI[at + best.length];
  for (e = Runs[e].next; (q = Runs[e].end) < at; e = Runs[e].next) {
    ++visited;
    if (probe[q] != wanted || PairAt(q) != pair) continue;
    if (Improves(best, static_cast<WORD>(2 + CommonLength(q + 2, at + 2, cap - 2)), q, at, cap))
      break;
    probe = BufI + best.length;
    wanted = BufI[at + best.length];
  }
  return visited;
}

// Whether the chain from run `e` holds a run before `at` that ends at
// `oldest` or later in the same pair as `key`; after a few of other pairs,
// it is taken to.
bool AnyInChain(WORD e, WORD key, WORD at, int oldest) {
  const WORD pair = PairAt(key);
  for (int other = 0; other < 4; ++other, e = Runs[e].next) {
    const WORD q = Runs[e].end;
    if (q >= at) return false;
    if (q >= oldest && PairAt(q) == pair) return true;
  }
  return true;
}

// At a position that starts a run of `run` equal bytes. A candidate with more
// of such a run left matches exactly `run` bytes, one with less matches what
// it has, and only one with exactly `run` left can match on behind it: those
// are the runs that end in the same byte pair as this one, from run `e` on in
// the pair chains (kNone: none; else the chain reaches the run at `at`).
// Returns the candidates visited.
int WalkRuns(WORD e, WORD at, WORD run, int lowest, WORD cap, Best& best) {
  const WORD reach = std::min(run, cap);
  int visited = 0;
  if (run < cap && e != kNone) {
    const int last = at + run - 1;
    const WORD pair = PairAt(last);
    // The chain goes oldest first: skip the runs that would begin outside the window.
    while (Runs[e].end < lowest + run - 1) e = Runs[e].next, ++visited;
    // Once there is a best (longer than the run), a candidate must match the
    // byte where it stops.
    bool probing = false;
    const BYTE* probe = BufI;
    BYTE wanted = 0;
    for (WORD end; (end = Runs[e].end) < at; e = Runs[e].next) {
      ++visited;
      const WORD from = static_cast<WORD>(end - run + 1);
      if (Runs[e].start > from || PairAt(end) != pair) continue;
      if (probing && probe[end] != wanted) continue;
      if (Improves(best,
                   static_cast<WORD>(run + 1 + CommonLength(end + 2, last + 2, cap - run - 1)),
                   from, at, cap))
        break;
      probing = best.length > run;
      probe = BufI + (best.length - run + 1);
      wanted = BufI[at + best.length];
    }
    if (best.length) return visited;
  }
  // No candidate goes on behind the run: the farthest one with at least
  // `reach` bytes of the run left wins, else the longest rest of a run.
  WORD& cursor = RunCursor[BufI[at]];
  while (Runs[cursor].end < lowest + 1) cursor = Runs[cursor].nextSame;
  for (WORD i = cursor; Runs[i].start < at; i = Runs[i].nextSame) {
    const int start = Runs[i].start;
    ++visited;
    // Past the cursor, at least two bytes of each run are in the window.
    WORD from = static_cast<WORD>(std::max<int>(start, lowest));
    WORD left = static_cast<WORD>(Runs[i].end + 1 - from);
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
    if (!LevelMade[level] || shift < 0) continue;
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
  // The stretch goes oldest first: skip the runs that would begin outside the window.
  while (e < s.end && *e < lowest + run - 1) ++e;
  // Once there is a best, a candidate must match the byte where it stops.
  bool probing = false;
  int offset = 0;
  BYTE wanted = 0;
  for (; e < s.end; ++e) {
    const WORD q = *e;
    if (probing && BufI[q + offset] != wanted) continue;
    if (EndLength[q] < run) continue;
    const WORD from = static_cast<WORD>(q - run + 1);
    const WORD behind = CommonLength(q, last, cap - run + 1);
    if (behind && Improves(best, static_cast<WORD>(run - 1 + behind), from, at, cap)) break;
    probing = best.length != 0;
    offset = best.length - run + 1;
    wanted = BufI[at + best.length];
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
  LevelMade[level] = true;
}

// The positions the levels hold (the last bytes of runs a search through
// them can end at), the levels' size, and the first level.
__attribute__((noinline)) void BeginLevels(int lowest) {
  int count = 0;
  for (int i = FirstRun; i <= LastRun && Runs[i].end <= LastIndexed; ++i) {
    Indexed[count++] = Runs[i].end;
    EndLength[Runs[i].end] = static_cast<WORD>(Runs[i].end - Runs[i].start + 1);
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
    if (!LevelMade[top + 1]) {
      if (LevelDebt[top + 1] * kDebtShare < IndexedCount) break;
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
      WORD first = FirstInWindow(PairBucket(PairAt(last)), lowest);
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
      LevelDebt[top + 1] += visited - kLongChain;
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
  // A run of a whole match needs no chain: any rest of a run as long wins.
  if (run >= kMaxMatch) {
    WalkRuns(kNone, at, run, lowest, kMaxMatch, best);
  } else {
    const WORD first = FirstInWindow(PairBucket(PairAt(key)), lowest);
    // Once the record's long walks have cost about as much as making the
    // first level, the levels take every search but those of long runs
    // that has a candidate going on behind the run.
    if (LevelsMade && run < kLongRun) {
      if (AnyInChain(first, key, at, lowest + run - 1))
        best = Climb(at, run, lowest);
      else if (run > 1)
        WalkRuns(kNone, at, run, lowest, kMaxMatch, best);  // only rests of runs
    } else {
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
