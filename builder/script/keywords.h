// The keywords of a script: those built into the reader and the record's
// table, found in a token, by name and by their spelling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/piblev.h"
#include "core/record.h"

/// The longest token the reader reads, with its terminating zero.
constexpr int kTokenSize = 256;

/// The keywords built into the dispatch, in its order; the table's slots follow.
enum Builtin {
  kLookBmp,
  kHardBmp,
  kAnimBmp,
  kNextKeyword,
  kNameKeyword,
  kDescription,
  kGenerate,
  kFlame1Direction,
  kFlame2Direction,
  kFlame3Direction,
  kStart1Direction,
  kStart2Direction,
  kBuiltinCount
};
inline constexpr const char* kBuiltins[kBuiltinCount] = {
    "lookbmp",
    "hardbmp",
    "animbmp",
    "next",
    "name",
    "description",
    "generate",
    "flame1direction",
    "flame2direction",
    "flame3direction",
    "start1direction",
    "start2direction",
};
/// A statement's kind: a builtin, or kBuiltinCount + its table slot.
constexpr int kKinds = kBuiltinCount + kKeywordCount;
constexpr int kUnclaimed = kKinds - 1;  ///< the empty keyword of the last slot

/// The keyword of a kind.
constexpr const char* KindName(int kind) {
  return kind < kBuiltinCount ? kBuiltins[kind] : ScriptVal[kind - kBuiltinCount];
}

/// The kind of the keyword `name` (in lower case, as KindName gives it), or
/// -1 when it is no keyword; the empty keyword of the last slot is none.
int KindOf(const char* name);

/// The keywords a token holds: bit `kind` is set for each keyword that occurs
/// anywhere in it, and `first[kind]` is where it first does.
struct KeywordsFound {
  std::uint64_t kinds;
  BYTE first[kUnclaimed];  // tokens are shorter than 256 characters
};
static_assert(kUnclaimed <= 64, "one bit for each keyword");
static_assert(kTokenSize <= 256, "a keyword's place fits in a byte");

/// Finds every keyword the token (in lower case, shorter than kTokenSize)
/// holds.
void FindKeywords(const char* token, KeywordsFound& found);

/// The keyword closest to `word` in spelling, or null when none is close.
const char* NearestKeyword(const char* word);

/// The edits (a character put in, taken out, changed, or two neighbours
/// swapped) that turn `a` into `b`; 32 for words of 32 characters or more.
int SpellingDistance(const char* a, const char* b);
/// How many edits a word of `length` characters may be off a name for that
/// name to be close: as for the keywords, so that the tools suggest alike.
int CloseDistance(std::size_t length);
