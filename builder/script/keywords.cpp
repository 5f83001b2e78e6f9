// The keywords of a script: found in a token through a trie built with the
// program, by name, and the nearest in spelling to a word that is none.
#include "script/keywords.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace {

// The keywords as a trie: a walk from each character of a token meets every
// keyword that starts there, reading no further than the longest of them.
struct KeywordTrie {
  static constexpr WORD kMaxNodes = 512;  // the keywords hold 376 characters
  static constexpr BYTE kNoKind = 0xFF;
  WORD root[256];              // the node of each first character, 0 for none
  std::uint64_t second[256];   // bit SymbolBit(c) for each second character after it
  BYTE symbol[kMaxNodes];      // the character that leads to the node
  BYTE kind[kMaxNodes];        // the keyword that ends there, or kNoKind
  WORD firstChild[kMaxNodes];  // 0 for none
  WORD nextSibling[kMaxNodes];
  WORD nodes;
};

// A bit for each character a keyword holds (letters and digits); none else.
constexpr std::uint64_t SymbolBit(BYTE c) {
  if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return 0;
}

// The child of `node` that `symbol` leads to, or 0.
constexpr WORD ChildOf(const KeywordTrie& trie, WORD node, BYTE symbol) {
  WORD child = trie.firstChild[node];
  while (child && trie.symbol[child] != symbol) child = trie.nextSibling[child];
  return child;
}

constexpr WORD AddNode(KeywordTrie& trie, BYTE symbol) {
  const WORD node = trie.nodes++;
  trie.symbol[node] = symbol;
  trie.kind[node] = KeywordTrie::kNoKind;
  trie.firstChild[node] = trie.nextSibling[node] = 0;
  return node;
}

constexpr KeywordTrie MakeKeywordTrie() {
  KeywordTrie trie{};
  trie.nodes = 1;  // node 0 stands for "none"
  for (int kind = 0; kind < kUnclaimed; ++kind) {
    const char* name = KindName(kind);
    const auto first = static_cast<BYTE>(name[0]);
    WORD node = trie.root[first];
    if (!node) node = trie.root[first] = AddNode(trie, first);
    trie.second[first] |= SymbolBit(static_cast<BYTE>(name[1]));
    for (const char* c = name + 1; *c; ++c) {
      WORD child = ChildOf(trie, node, static_cast<BYTE>(*c));
      if (!child) {
        child = AddNode(trie, static_cast<BYTE>(*c));
        trie.nextSibling[child] = trie.firstChild[node];
        trie.firstChild[node] = child;
      }
      node = child;
    }
    trie.kind[node] = static_cast<BYTE>(kind);
  }
  return trie;
}

// Built with the program: read-only, and no work at the first statement.
constexpr KeywordTrie kKeywordTrie = MakeKeywordTrie();

// Finds every keyword the token holds in one walk from each of its characters.
constexpr void FindAllKeywords(const char* token, KeywordsFound& found) {
  const KeywordTrie& trie = kKeywordTrie;
  auto text = [token](std::size_t at) { return static_cast<BYTE>(token[at]); };
  found.kinds = 0;
  for (std::size_t at = 0; text(at); ++at) {
    // Every keyword is longer than one character: most places end here.
    if (!(trie.second[text(at)] & SymbolBit(text(at + 1)))) continue;
    WORD node = trie.root[text(at)];
    for (std::size_t next = at + 1; node; ++next) {
      if (const BYTE kind = trie.kind[node]; kind != KeywordTrie::kNoKind) {
        const std::uint64_t bit = std::uint64_t{1} << kind;
        if (!(found.kinds & bit)) {
          found.kinds |= bit;
          found.first[kind] = static_cast<BYTE>(at);
        }
      }
      if (!text(next)) break;
      node = ChildOf(trie, node, text(next));
    }
  }
}

// What each keyword holds: most tokens are one keyword and blanks.
struct KeywordContents {
  KeywordsFound of[kUnclaimed];
};
constexpr KeywordContents MakeKeywordContents() {
  KeywordContents contents{};
  for (int kind = 0; kind < kUnclaimed; ++kind) FindAllKeywords(KindName(kind), contents.of[kind]);
  return contents;
}
constexpr KeywordContents kInKeyword = MakeKeywordContents();

}  // namespace

int SpellingDistance(const char* a, const char* b) {
  constexpr int kMost = 32;
  int la = static_cast<int>(std::strlen(a)), lb = static_cast<int>(std::strlen(b));
  if (la >= kMost || lb >= kMost) return kMost;
  int d[kMost][kMost];
  for (int i = 0; i <= la; ++i) d[i][0] = i;
  for (int j = 0; j <= lb; ++j) d[0][j] = j;
  for (int i = 1; i <= la; ++i)
    for (int j = 1; j <= lb; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (d[i - 1][j - 1] + cost < best) best = d[i - 1][j - 1] + cost;
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
          d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  return d[la][lb];
}

int CloseDistance(std::size_t length) {
  // One edit in a short word, two up to eight letters, three beyond.
  return length <= 4 ? 1 : length <= 8 ? 2 : 3;
}

// Finds every keyword the token holds. Most tokens are one keyword and the
// blanks behind it: what such a token holds is what the keyword holds.
void FindKeywords(const char* token, KeywordsFound& found) {
  const KeywordTrie& trie = kKeywordTrie;
  const auto* text = reinterpret_cast<const BYTE*>(token);
  std::size_t word = 0;
  WORD node = trie.root[text[0]];
  while (node && text[word + 1] && text[word + 1] != ' ') node = ChildOf(trie, node, text[++word]);
  std::size_t rest = word + 1;
  while (node && text[rest] == ' ') ++rest;
  const BYTE kind = node ? trie.kind[node] : KeywordTrie::kNoKind;
  if (kind == KeywordTrie::kNoKind || text[rest]) {
    FindAllKeywords(token, found);
    return;
  }
  found = kInKeyword.of[kind];
}

int KindOf(const char* name) {
  for (int kind = 0; kind < kUnclaimed; ++kind)
    if (!std::strcmp(KindName(kind), name)) return kind;
  return -1;
}

// How many characters `a` and `b` start with alike.
static std::size_t SharedStart(const char* a, const char* b) {
  std::size_t n = 0;
  while (a[n] && a[n] == b[n]) ++n;
  return n;
}

const char* NearestKeyword(const char* word) {
  // Underscores count as nothing: "flame_1_len" is flame1len written apart.
  char lower[kTokenSize];
  std::size_t length = 0;
  for (const char* c = word; *c && length + 1 < sizeof lower; ++c)
    if (*c != '_')
      lower[length++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  lower[length] = '\0';
  const int allowed = CloseDistance(length);
  const char* nearest = nullptr;
  int best = 0;
  std::size_t bestShared = 0;
  for (int kind = 0; kind < kUnclaimed; ++kind) {
    const char* name = KindName(kind);
    int distance = SpellingDistance(lower, name);
    if (distance > allowed || distance >= static_cast<int>(length)) continue;
    // Of keywords as far off, the one the word starts like: "flame" is
    // more likely flamex1 cut short than name.
    const std::size_t shared = SharedStart(lower, name);
    if (!nearest || distance < best || (distance == best && shared > bestShared)) {
      best = distance;
      bestShared = shared;
      nearest = name;
    }
  }
  return nearest;
}
