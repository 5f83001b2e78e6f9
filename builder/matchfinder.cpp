// The fast exact match finder: chains of equal byte pairs that step over runs.
//
// Every position is linked into a chain of earlier positions that start with
// the same two bytes. A match length is measured run by run rather than byte
// by byte, and inside a run of equal bytes all candidates of the run are
// judged at once, so long runs cost no more than short ones. The result at
// every position is the exhaustive scan's: the longest match, and of equally
// long ones the farthest.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "compress.h"

static SWORD Head[65536];                 // latest position of each byte pair
static SWORD Prev[kRecordBufferSize];     // previous position with the same pair
static WORD RunLength[kRecordBufferSize]; // equal bytes from a position on
static WORD RunStart[kRecordBufferSize];  // first position of its run
static WORD Linked;                       // positions below this are chained

static WORD PairAt(WORD p) { return static_cast<WORD>(BufI[p] << 8 | BufI[p + 1]); }

static void BeginRecord() {
  std::fill(std::begin(Head), std::end(Head), SWORD(-1));
  RunLength[kRecordBufferSize - 1] = 1;
  for (int p = kRecordBufferSize - 2; p >= 0; --p)
    RunLength[p] = BufI[p] == BufI[p + 1] ? static_cast<WORD>(RunLength[p + 1] + 1) : 1;
  RunStart[0] = 0;
  for (int p = 1; p < kRecordBufferSize; ++p)
    RunStart[p] = BufI[p] == BufI[p - 1] ? RunStart[p - 1] : static_cast<WORD>(p);
  Linked = 0;
}

// Length of the common prefix of the bytes from p and from q (p < q), at most cap.
static WORD CommonLength(WORD p, WORD q, WORD cap) {
  WORD n = 0;
  while (n < cap) {
    if (BufI[p] != BufI[q]) return n;
    WORD runP = RunLength[p];
    WORD runQ = RunLength[q];
    if (runP != runQ) return std::min<WORD>(static_cast<WORD>(n + std::min(runP, runQ)), cap);
    n = static_cast<WORD>(n + runP);
    p = static_cast<WORD>(p + runP);
    q = static_cast<WORD>(q + runP);
  }
  return cap;
}

// The best match in the run of candidates that ends at `end` (exclusive) and
// reaches back to `farthest`, for a position that starts with a run of `run`
// bytes of the same value.
static void BestInRun(WORD at, WORD run, WORD farthest, WORD nearest, WORD end, WORD& length,
                      WORD& from) {
  WORD longest = static_cast<WORD>(end - farthest);
  if (longest < run) {  // every candidate runs out before the position's run does
    length = std::min(longest, kMaxMatch);
    from = farthest;
    return;
  }
  // Candidates with more of the run left match exactly `run` bytes; the one
  // with just `run` left may match on behind it.
  WORD exact = static_cast<WORD>(end - run);
  if (run < kMaxMatch && exact <= nearest) {
    WORD more = CommonLength(end, static_cast<WORD>(at + run), static_cast<WORD>(kMaxMatch - run));
    if (more > 0) {
      length = static_cast<WORD>(run + more);
      from = exact;
      return;
    }
  }
  length = std::min(run, kMaxMatch);
  from = farthest;
}

static void FindBest() {
  const WORD at = static_cast<WORD>(AtI);
  for (; Linked < at; ++Linked) {
    WORD pair = PairAt(Linked);
    Prev[Linked] = Head[pair];
    Head[pair] = static_cast<SWORD>(Linked);
  }
  if (at == 0) return;
  const int lowest = at > kMaxDistance ? at - kMaxDistance : 0;
  WORD bestLength = 0;
  WORD bestFrom = 0;
  int candidate = Head[PairAt(at)];
  if (BufI[at] == BufI[at + 1]) {
    // The position starts a run: judge candidate runs as a whole.
    const WORD run = RunLength[at];
    while (candidate >= lowest) {
      WORD start = RunStart[candidate];
      WORD farthest = static_cast<WORD>(std::max<int>(start, lowest));
      WORD end = static_cast<WORD>(candidate + RunLength[candidate]);
      WORD length, from;
      BestInRun(at, run, farthest, static_cast<WORD>(candidate), end, length, from);
      if (length >= bestLength) {  // farther runs come later: ties go to them
        bestLength = length;
        bestFrom = from;
      }
      candidate = Prev[start];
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

const MatchFinder FastMatchFinder = {BeginRecord, FindBest};
