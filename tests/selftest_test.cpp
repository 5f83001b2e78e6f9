// The decompression self-test on hand-made packs and on built ones.
#include "compress/selftest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/stream.h"
#include "driver/chain.h"
#include "report/console.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<BYTE>;

const Bytes kRecord = {'A', 'A', 'B', 'A', 'A', 'A', 'C', 'B', 'C', 'B', 'C', 'B', 'A', 'A'};
const Bytes kPack = {'P',  'B',  0x08, 0x41, 0x41, 0x42, 0x41, 0x41, 0x41,
                     0x43, 0x42, 0xE2, 0xFE, 0xE0, 0xF4, 0x00, 0x00};

// Runs the self-test as a build does for a one-level pack: the level check
// right behind its stream, then the test of the finished pack.
std::string SelfTest(const Bytes& pack, const Bytes& record, bool* passed) {
  ResetBuildState();
  ConsoleCapture console;
  std::memcpy(BufO, pack.data(), pack.size());
  std::memcpy(BufI, record.data(), record.size());
  AtO = static_cast<SWORD>(pack.size() - 1);
  CheckLevelStream(2, static_cast<WORD>(AtO - 1));
  AtO = static_cast<SWORD>(pack.size());
  *passed = RunSelfTest();
  return console.text();
}

struct MismatchCase {
  int recordByte;  // which record byte differs, -1 for none
  const char* message;
};

TEST(SelfTest, LocatesTheTokenThatDisagrees) {
  const std::string heading = "Testing for valid decompression...\r\n";
  for (auto [byte, message] :
       {MismatchCase{-1, ""}, MismatchCase{3, "Data dump doens't check at 2|0\r\n"},
        MismatchCase{10, "Data copy doens't check at 13|8\r\n"},
        MismatchCase{13, "Data copy doens't check at 15|12\r\n"}}) {
    Bytes record = kRecord;
    if (byte >= 0) record[static_cast<std::size_t>(byte)] ^= 0x20;
    bool passed = false;
    EXPECT_EQ(SelfTest(kPack, record, &passed), heading + message) << byte;
    EXPECT_EQ(passed, byte < 0);
  }
  bool passed = false;
  SelfTest(kPack, kRecord, &passed);
  EXPECT_EQ(FLen, kPack.size());
}

TEST(SelfTest, ReportsAnEndByteThatIsNotBeforeTheTerminator) {
  Bytes pack = kPack;
  pack.push_back(0);
  bool passed = true;
  ResetBuildState();
  ConsoleCapture console;
  std::memcpy(BufO, pack.data(), pack.size());
  std::memcpy(BufI, kRecord.data(), kRecord.size());
  AtO = 17;  // the level's stream ends at 15, as in a one-level pack
  CheckLevelStream(2, 15);
  AtO = 18;
  passed = RunSelfTest();
  EXPECT_FALSE(passed);
  EXPECT_EQ(console.text(), "Testing for valid decompression...\r\nData doens't check at 15\r\n");
}

// One level of a hand-laid pack: `gap` stray bytes, then its stream, whose
// last byte is the end byte the compressor wrote.
struct LaidLevel {
  Bytes stream;
  Bytes record;
  int gap = 0;
};

// The example stream with an end byte slipped in where its first match starts.
const WORD kStrayAt = 9;
Bytes WithStrayEnd() {
  Bytes stream(kPack.begin() + 2, kPack.end() - 1);
  stream.insert(stream.begin() + kStrayAt, 0);
  return stream;
}

struct FramingCase {
  const char* name;
  std::vector<LaidLevel> levels;
  int failLevel;  // the level whose bytes hold the reported offset, -1 when it passes
  WORD failAt;    // where in that level's stream
};

TEST(SelfTest, EachStreamStartsWhereThePreviousEndedAndEndsAtItsEndByte) {
  const Bytes stream(kPack.begin() + 2, kPack.end() - 1);
  const Bytes stray = WithStrayEnd();
  for (const FramingCase& c : {
           FramingCase{"TwoLevelsBackToBack", {{stream, kRecord}, {stream, kRecord}}, -1, 0},
           FramingCase{"FirstLevelNotRightBehindTheMagic", {{stream, kRecord, 1}}, 0, 0},
           FramingCase{
               "SecondLevelStartsOneByteLate", {{stream, kRecord}, {stream, kRecord, 1}}, 1, 0},
           FramingCase{"StrayEndByteInTheOnlyLevel", {{stray, kRecord}}, 0, kStrayAt},
           FramingCase{
               "StrayEndByteInTheLastLevel", {{stream, kRecord}, {stray, kRecord}}, 1, kStrayAt},
       }) {
    SCOPED_TRACE(c.name);
    ResetBuildState();
    ConsoleCapture console;
    Bytes pack = {'P', 'B'};
    std::vector<WORD> starts;
    for (const LaidLevel& level : c.levels) {
      pack.insert(pack.end(), static_cast<std::size_t>(level.gap), 0);
      starts.push_back(static_cast<WORD>(pack.size()));
      pack.insert(pack.end(), level.stream.begin(), level.stream.end());
    }
    pack.push_back(0);
    std::memcpy(BufO, pack.data(), pack.size());
    // Each level is checked right behind its stream, as a build does.
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      std::memset(BufI, 0, sizeof BufI);
      std::memcpy(BufI, c.levels[i].record.data(), c.levels[i].record.size());
      const WORD end = static_cast<WORD>(starts[i] + c.levels[i].stream.size() - 1);
      AtO = static_cast<SWORD>(end + 1);
      CheckLevelStream(starts[i], end);
    }
    AtO = static_cast<SWORD>(pack.size());
    const bool passed = RunSelfTest();
    std::string expected = "Testing for valid decompression...\r\n";
    if (c.failLevel >= 0)
      expected += "Data doens't check at " +
                  std::to_string(starts[static_cast<std::size_t>(c.failLevel)] + c.failAt) + "\r\n";
    EXPECT_EQ(console.text(), expected);
    EXPECT_EQ(passed, c.failLevel < 0);
  }
}

// Builds a pack of the given records the way the driver does.
bool BuildAndTest(const std::vector<Bytes>& records, int corruptLevel, std::string* text) {
  ResetBuildState();
  ConsoleCapture console;
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  for (std::size_t level = 0; level < records.size(); ++level) {
    std::memset(BufI, 0, sizeof BufI);
    std::memcpy(BufI, records[level].data(), records[level].size());
    FLen = static_cast<WORD>(records[level].size());
    WORD start = static_cast<WORD>(AtO);
    Compress();
    if (static_cast<int>(level) == corruptLevel) BufO[start + 1] ^= 1;  // first literal byte
    CheckLevelStream(start, static_cast<WORD>(AtO - 1));
  }
  BufO[AtO] = 0;
  AtO = static_cast<SWORD>(AtO + 1);
  bool passed = RunSelfTest();
  *text = console.text();
  return passed;
}

TEST(SelfTest, ChecksEveryLevelOfAPackAgainstItsOwnRecord) {
  Bytes one(64, 1), two, three(70, 3);
  for (int i = 0; i < 300; ++i) two.push_back(static_cast<BYTE>(i * 7 % 13));
  std::string text;
  EXPECT_TRUE(BuildAndTest({one, two, three}, -1, &text));
  EXPECT_EQ(text, "Testing for valid decompression...\r\n");
  // Each level's stream is compared with its own record; a fault in the
  // first level is reported at its token.
  EXPECT_FALSE(BuildAndTest({one, two, three}, 0, &text));
  EXPECT_EQ(text, "Testing for valid decompression...\r\nData dump doens't check at 2|0\r\n");
  EXPECT_FALSE(BuildAndTest({one, two, three}, 1, &text));
  EXPECT_NE(text.find("Data dump doens't check at "), std::string::npos);
}

TEST(SelfTest, PassesStreamsThatStopShortOfOrRunPastTheRecord) {
  for (const Bytes& record :
       {Bytes{'A', 'B', 'A', 'B', 'A', 'B', 'A', 'C', 'D', 'A', 'B', 'E'},
        Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    std::string text;
    EXPECT_TRUE(BuildAndTest({record}, -1, &text)) << text;
  }
  Bytes distinct;
  for (int i = 1; i <= 100; ++i) distinct.push_back(static_cast<BYTE>(i));
  std::string text;
  EXPECT_TRUE(BuildAndTest({distinct}, -1, &text)) << text;  // holds a 63-byte run
}

// A record of runs of fresh bytes, each followed by a repeat of what came
// before it, near (overlapping what it copies) or far; the repeats take
// every length from `first` to `last`.
Bytes RepeatsOfEveryLength(int first, int last) {
  Bytes record;
  unsigned seed = 1;
  std::size_t distance = 0;  // the last repeat's
  for (int length = first; length <= last; ++length) {
    for (int i = 0; i < 1 + length % 63; ++i) {
      seed = seed * 1103515245u + 12345u;
      record.push_back(static_cast<BYTE>(seed >> 16));
      // The repeat before does not go on into the fresh bytes.
      if (i == 0 && distance && record.back() == record[record.size() - 1 - distance])
        record.back() ^= 0x55;
    }
    const std::size_t far = std::min<std::size_t>(40 + length * 7 % 400, record.size());
    distance = length % 3 == 0 ? 1 + length % 7 : far;
    // Nor does the repeat reach back into them.
    const std::size_t end = record.size();
    if (end > distance && record[end - 1] == record[end - 1 - distance]) record.back() ^= 0x55;
    for (int i = 0; i < length; ++i) record.push_back(record[record.size() - distance]);
  }
  return record;
}

// The message for a fault in record byte `byte`: the token that produces it,
// found by walking the stream.
std::string MessageFor(const Bytes& pack, long byte) {
  DWORD at = 2;
  long produced = 0;
  for (;;) {
    StreamToken token = ReadToken(pack.data(), static_cast<DWORD>(pack.size()), at);
    if (token.kind != TokenKind::kLiteral && token.kind != TokenKind::kMatch) return "none";
    if (byte < produced + token.length) {
      bool literal = token.kind == TokenKind::kLiteral;
      return std::string(literal ? "Data dump" : "Data copy") + " doens't check at " +
             std::to_string(literal ? at : token.next) + "|" + std::to_string(produced) + "\r\n";
    }
    produced += token.length;
    at = token.next;
  }
}

TEST(SelfTest, FindsEveryRecordByteThatDiffersAtItsToken) {
  // Between them the streams hold literal runs of every length and matches
  // of every length.
  std::vector<bool> literals(64), matches(kMaxMatch + 1);
  for (auto [first, last] : {std::pair{2, 125}, {115, 195}, {185, 245}, {235, 288}}) {
    SCOPED_TRACE(first);
    const Bytes record = RepeatsOfEveryLength(first, last);
    ASSERT_LE(record.size(), kMaxRecordLength);
    std::string text;
    ASSERT_TRUE(BuildAndTest({record}, -1, &text)) << text;
    const Bytes pack(BufO, BufO + AtO);
    for (DWORD at = 2;;) {
      StreamToken token = ReadToken(pack.data(), static_cast<DWORD>(pack.size()), at);
      if (token.kind == TokenKind::kLiteral) literals[token.length] = true;
      if (token.kind == TokenKind::kMatch) matches[token.length] = true;
      if (token.kind != TokenKind::kLiteral && token.kind != TokenKind::kMatch) break;
      at = token.next;
    }
    ConsoleCapture console;
    std::string expected;
    for (std::size_t byte = 0; byte < record.size(); ++byte) {
      ResetSelfTest();
      BufI[byte] ^= 0x10;
      CheckLevelStream(2, static_cast<WORD>(pack.size() - 2));
      BufI[byte] ^= 0x10;
      ASSERT_FALSE(RunSelfTest()) << byte;
      expected +=
          "Testing for valid decompression...\r\n" + MessageFor(pack, static_cast<long>(byte));
    }
    const std::string shown = console.text();
    if (shown != expected) {  // the first record byte whose message differs
      std::size_t from = shown.rfind(
          "Testing",
          std::mismatch(shown.begin(), shown.end(), expected.begin(), expected.end()).first -
              shown.begin());
      ADD_FAILURE() << "got " << shown.substr(from, 80) << "\nwanted " << expected.substr(from, 80);
    }
  }
  for (int length = 1; length <= 63; ++length) EXPECT_TRUE(literals[length]) << length;
  for (int length = 2; length <= kMaxMatch; ++length) EXPECT_TRUE(matches[length]) << length;
}

}  // namespace
