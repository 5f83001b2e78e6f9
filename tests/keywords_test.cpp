// The script's keywords: by name, in a token, and the nearest in spelling.
#include "script/keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSlot = kBuiltinCount;  // the kind of the table's first slot

TEST(KindOf, FindsEveryKeywordByItsName) {
  EXPECT_EQ(KindOf("lookbmp"), kLookBmp);
  EXPECT_EQ(KindOf("start2direction"), kStart2Direction);
  EXPECT_EQ(KindOf("climber"), kSlot);
  EXPECT_EQ(KindOf("ifpibin3"), kSlot + kIfPibIn1 + 2);
  for (int kind = 0; kind < kUnclaimed; ++kind)
    EXPECT_EQ(KindOf(KindName(kind)), kind) << KindName(kind);
}

TEST(KindOf, KnowsNoOtherName) {
  // The empty name of the last slot included: it claims statements, it is no keyword.
  for (const char* name : {"", "Climber", "climbe", "climbers", "lookbmp ", "flame4start", "start"})
    EXPECT_EQ(KindOf(name), -1) << '"' << name << '"';
}

// What FindKeywords must find, told by plain search: every keyword the token
// holds and where it first stands.
KeywordsFound Searched(const std::string& token) {
  KeywordsFound found{};
  for (int kind = 0; kind < kUnclaimed; ++kind)
    if (const char* at = std::strstr(token.c_str(), KindName(kind))) {
      found.kinds |= std::uint64_t{1} << kind;
      found.first[kind] = static_cast<BYTE>(at - token.c_str());
    }
  return found;
}

void ExpectFound(const std::string& token, const KeywordsFound& expected) {
  KeywordsFound found{};
  FindKeywords(token.c_str(), found);
  ASSERT_EQ(found.kinds, expected.kinds) << '"' << token << '"';
  for (int kind = 0; kind < kUnclaimed; ++kind) {
    if (!(expected.kinds >> kind & 1)) continue;
    EXPECT_EQ(found.first[kind], expected.first[kind]) << '"' << token << "\": " << KindName(kind);
  }
}

TEST(FindKeywords, FindsTheKeywordsAsTheyStand) {
  struct Case {
    const char* token;
    std::vector<std::pair<int, int>> kinds;  // each kind found, and where
  };
  const Case cases[] = {
      {"climber", {{kSlot, 0}}},
      {"climber   ", {{kSlot, 0}}},
      {"xclimber", {{kSlot, 1}}},
      {"nextname", {{kNextKeyword, 0}, {kNameKeyword, 4}}},
      {"name next", {{kNextKeyword, 5}, {kNameKeyword, 0}}},
      {"minute minute second", {{kSlot + 28, 0}, {kSlot + 29, 14}}},
      {"flame1start", {{kSlot + kFlame1Start, 0}}},
      {"flame1startx1", {{kSlot + kFlame1Start, 0}, {kSlot + kStartX1, 6}}},
      {"lookbm", {}},
      {"", {}},
      {"c", {}},
  };
  for (const Case& c : cases) {
    KeywordsFound expected{};
    for (auto [kind, at] : c.kinds) {
      expected.kinds |= std::uint64_t{1} << kind;
      expected.first[kind] = static_cast<BYTE>(at);
    }
    ExpectFound(c.token, expected);
  }
}

TEST(FindKeywords, FindsWhatAPlainSearchFinds) {
  // Every keyword alone, behind blanks and before them, and every two glued
  // together or apart: the walks that start inside one and end in the next.
  std::vector<std::string> tokens;
  for (int a = 0; a < kUnclaimed; ++a) {
    tokens.push_back(std::string(KindName(a)) + "  ");
    tokens.push_back(std::string("  ") + KindName(a));
    for (int b = 0; b < kUnclaimed; ++b) {
      tokens.push_back(std::string(KindName(a)) + KindName(b));
      tokens.push_back(std::string(KindName(a)) + " " + KindName(b));
    }
  }
  // And tokens drawn from the letters the keywords are made of.
  std::mt19937 random(86);
  const char letters[] = "abcdefgilmnoprstuwxy123 ";
  for (int i = 0; i < 20000; ++i) {
    std::string token(1 + random() % 40, ' ');
    for (char& c : token) c = letters[random() % (sizeof letters - 1)];
    tokens.push_back(token);
  }
  for (const std::string& token : tokens) ExpectFound(token, Searched(token));
}

TEST(NearestKeyword, NamesTheKeywordAWordIsCloseTo) {
  struct Case {
    const char* word;
    const char* nearest;  // null: none is close
  };
  const Case cases[] = {
      {"climbr", "climber"},           // a letter left out
      {"CLIMBR", "climber"},           // in any case
      {"descriptoin", "description"},  // two letters swapped
      {"nxt", "next"},                 // one edit in a short word
      {"minutes", "minute"},
      {"fLame1strat", "flame1start"},
      {"endx", "endx1"},  // as close to endx2: the first in the table's order
      {"speed", "speed"},
      {"flame_1_len", "flame1len"},  // underscores count as nothing
      {"look_bmp", "lookbmp"},
      {"_", nullptr},
      {"flame", "flamex1"},  // a keyword it starts before one as far off ("name")
      {"flamelen", "flame1len"},
      {"xyz", nullptr},   // no keyword within one edit
      {"bomb", nullptr},  // bomber is two edits off a word of four letters
      {"a", nullptr},     // as many edits as letters is no closeness
      {"", nullptr},
      {"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", nullptr},
  };
  for (const Case& c : cases) {
    const char* nearest = NearestKeyword(c.word);
    if (c.nearest)
      EXPECT_STREQ(nearest, c.nearest) << c.word;
    else
      EXPECT_EQ(nearest, nullptr) << c.word << " -> " << nearest;
  }
}

}  // namespace
