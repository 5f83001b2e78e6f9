// The level stream compressor: worked examples, format limits, and the match
// finder against the exhaustive scan on generated records.
#include "compress/compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "compress/finder.h"
#include "compress/stream.h"
#include "core/record.h"
#include "driver/chain.h"
#include "exhaustive_scan.h"
#include "record_families.h"

// Found by argument-dependent lookup, so beside RecordFamily's own namespace.
void PrintTo(const RecordFamily& family, std::ostream* os) { *os << family.name; }

namespace {

using Bytes = std::vector<BYTE>;

// Puts `record` in a cleared record buffer, as a build does.
void LoadRecord(const Bytes& record) {
  ResetBuildState();
  std::memcpy(BufI, record.data(), record.size());
  FLen = static_cast<WORD>(record.size());
}

// Compresses `record` as one level behind the pack magic; returns its stream.
Bytes CompressRecord(const Bytes& record) {
  LoadRecord(record);
  AtO = 2;
  Compress();
  return Bytes(BufO + 2, BufO + AtO);
}

// The stream the exhaustive scan gives for `record`.
Bytes ScanStream(const Bytes& record) {
  LoadRecord(record);
  return ExhaustiveStream();
}

Bytes FromText(const char* text) { return Bytes(text, text + std::strlen(text)); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Range(int from, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<BYTE>(from + i));
  return out;
}

struct StreamCase {
  const char* name;
  Bytes record;
  Bytes stream;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class WorkedExamples : public testing::TestWithParam<StreamCase> {};

TEST_P(WorkedExamples, GiveExactlyTheseBytes) {
  EXPECT_EQ(CompressRecord(GetParam().record), GetParam().stream);
  EXPECT_EQ(ScanStream(GetParam().record), GetParam().stream);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, WorkedExamples,
    testing::Values(StreamCase{"OverlapAndFarthestTie",
                               FromText("AABAAACBCBCBAA"),
                               {0x08, 0x41, 0x41, 0x42, 0x41, 0x41, 0x41, 0x43, 0x42, 0xE2, 0xFE,
                                0xE0, 0xF4, 0x00}},
                    StreamCase{"TwoByteMatchRefusedWhileRunPending",
                               FromText("ABABABACDABE"),
                               {0x02, 0x41, 0x42, 0xE3, 0xFE, 0x04, 0x43, 0x44, 0x41, 0x42, 0x00}},
                    StreamCase{"LongMatchIntoTheZerosBehind",
                               Concat({{1, 2}, Bytes(40, 0)}),
                               {0x03, 0x01, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
                    StreamCase{"SixtyFiveDifferentBytes", Range(1, 65),
                               Concat({{0x3F}, Range(1, 63), {0x01, 64}, {0x00}})},
                    StreamCase{"HundredDifferentBytes", Range(1, 100),
                               Concat({{0x3F}, Range(1, 63), {0x24}, Range(64, 36), {0x00}})},
                    StreamCase{"TwoByteMatchAfterFullRun",
                               Concat({Range(0, 63), {0x05, 0x06, 0xF0}}),
                               Concat({{0x3F}, Range(0, 63), {0xE0, 0xC6, 0x00}})},
                    StreamCase{"LongZeroStretchReachesBackToItsStart",
                               Concat({Bytes(600, 0), {0x01}}),
                               {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF, 0xDF, 0xB5, 0xBF, 0x00}},
                    StreamCase{"OneByteRecord", {0x42}, {0x01, 0x42, 0x00}}),
    CaseName());

// A byte sequence in which no pair of neighbours repeats (de Bruijn, 256 symbols).
Bytes PairFree(std::size_t length) {
  Bytes sequence;
  std::vector<int> a(3 * 256, 0);
  auto db = [&](auto& self, int t, int p) -> void {
    if (sequence.size() >= length) return;
    if (t > 2) {
      if (2 % p == 0)
        for (int j = 1; j <= p; ++j) sequence.push_back(static_cast<BYTE>(a[j]));
    } else {
      a[t] = a[t - p];
      self(self, t + 1, p);
      for (int j = a[t - p] + 1; j < 256 && sequence.size() < length; ++j) {
        a[t] = j;
        self(self, t + 1, t);
      }
    }
  };
  db(db, 1, 1);
  sequence.resize(length);
  return sequence;
}

// Record offsets covered by match tokens, each with the distance that covers it.
std::vector<int> MatchDistanceAt(const Bytes& stream, std::size_t recordLength) {
  std::vector<int> distance(recordLength + 300, 0);
  DWORD at = 0;
  std::size_t offset = 0;
  for (;;) {
    StreamToken token = ReadToken(stream.data(), static_cast<DWORD>(stream.size()), at);
    if (token.kind != TokenKind::kLiteral && token.kind != TokenKind::kMatch) break;
    for (WORD i = 0; i < token.length && offset + i < distance.size(); ++i)
      distance[offset + i] = token.kind == TokenKind::kMatch ? token.distance : 0;
    offset += token.length;
    at = token.next;
  }
  return distance;
}

TEST(Compress, ReachesExactly1536BytesBack) {
  for (int distance : {1535, 1536, 1537}) {
    Bytes record = PairFree(distance + 40);
    std::copy(record.begin(), record.begin() + 10, record.begin() + distance);
    std::vector<int> covered = MatchDistanceAt(CompressRecord(record), record.size());
    for (int i = distance; i < distance + 10; ++i)
      EXPECT_EQ(covered[i], distance <= 1536 ? distance : 0) << distance << " at " << i;
  }
}

TEST(Compress, IdenticalRecordsGiveIdenticalStreamsWhateverCameBefore) {
  Bytes first = Concat({FromText("level one"), Bytes(300, 7), Range(10, 90)});
  Bytes second = Concat({Range(0, 200), FromText("level two level two")});
  Bytes alone = CompressRecord(second);
  ResetBuildState();
  AtO = 2;
  for (const Bytes* record : {&first, &second}) {
    std::memset(BufI, 0, sizeof BufI);
    std::memcpy(BufI, record->data(), record->size());
    FLen = static_cast<WORD>(record->size());
    SWORD start = AtO;
    Compress();
    if (record == &second) {
      EXPECT_EQ(Bytes(BufO + start, BufO + AtO), alone);
    }
  }
}

TEST(Compress, ALevelsClearedRecordCompressesAsOneInAFreshBuffer) {
  // Whole levels' records ending in zeros, their last match starting at each
  // of 288 places: the farthest reaches kMaxMatch - 2 bytes behind the record.
  for (int front = 100; front < 100 + kMaxMatch; ++front) {
    Bytes record(kRecordSize, 0);
    for (int i = 0; i < front; ++i) record[i] = static_cast<BYTE>(i % 255 + 1);
    Bytes fresh = CompressRecord(record);
    std::memset(BufI, 0x5A, sizeof BufI);
    ClearLevelRecord();
    std::memcpy(BufI, record.data(), record.size());
    FLen = kRecordSize;
    AtO = 2;
    Compress();
    ASSERT_EQ(Bytes(BufO + 2, BufO + AtO), fresh) << front;
  }
  // A new build starts from a buffer of zeros all through.
  std::memset(BufI, 0x5A, sizeof BufI);
  ResetBuildState();
  EXPECT_EQ(std::count(BufI, BufI + kRecordBufferSize, 0), kRecordBufferSize);
}

TEST(Compress, StopsWritingWhenThePackIsFull) {
  for (SWORD start : {SWORD(32700), SWORD(32765), SWORD(32766)}) {
    ResetBuildState();
    for (int i = 0; i < 200; ++i) BufI[i] = static_cast<BYTE>(i);
    FLen = 200;
    AtO = start;
    BufO[kPackBufferSize - 1] = 0xEE;
    Compress();
    EXPECT_TRUE(PackFull()) << start;
    EXPECT_LE(AtO, 32766) << "room stays for the final terminator";
    EXPECT_EQ(BufO[kPackBufferSize - 1], 0xEE);
  }
  ResetBuildState();
  FLen = 200;
  AtO = 2;
  Compress();
  EXPECT_FALSE(PackFull());
}

// Records of the kinds that trouble match finders.
Bytes Generate(std::mt19937& random, int kind) {
  auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
  std::size_t length = 1 + static_cast<std::size_t>(pick(kind == 0 ? 40 : 2000));
  Bytes record;
  switch (kind % 6) {
    case 0:    // tiny records over a tiny alphabet
    case 1: {  // random bytes over alphabets of 1 to 4 symbols, or all 256
      int alphabet = std::vector<int>{1, 2, 3, 4, 256}[static_cast<std::size_t>(pick(5))];
      while (record.size() < length) record.push_back(static_cast<BYTE>(pick(alphabet)));
      break;
    }
    case 2:  // runs of equal bytes, short and long
      while (record.size() < length) {
        BYTE value = static_cast<BYTE>(pick(3) * 0x55);
        record.insert(record.end(), static_cast<std::size_t>(1 + pick(pick(2) ? 8 : 700)), value);
      }
      break;
    case 3: {  // a block repeated near the window's edge and the length limit
      Bytes block;
      for (int i = 0; i < 300; ++i) block.push_back(static_cast<BYTE>(pick(4)));
      record = Bytes(static_cast<std::size_t>(pick(40)), 0);
      record.insert(record.end(), block.begin(), block.end());
      int gap = 1536 - 300 + pick(5) - 2;
      for (int i = 0; i < gap; ++i) record.push_back(static_cast<BYTE>(pick(256)));
      int copy = 286 + pick(5);
      record.insert(record.end(), block.begin(), block.begin() + copy);
      break;
    }
    case 4: {  // periodic patterns with a little noise
      int period = 1 + pick(40);
      Bytes unit;
      for (int i = 0; i < period; ++i) unit.push_back(static_cast<BYTE>(pick(3) * 0x0F));
      for (std::size_t i = 0; i < length; ++i)
        record.push_back(pick(200) ? unit[i % unit.size()] : static_cast<BYTE>(pick(256)));
      break;
    }
    default: {  // ending in a match of earlier content, or in zeros
      for (std::size_t i = 0; i < length; ++i) record.push_back(static_cast<BYTE>(pick(6)));
      std::size_t from = static_cast<std::size_t>(pick(static_cast<int>(record.size())));
      Bytes tail(record.begin() + static_cast<long>(from), record.end());
      if (pick(2)) tail.assign(tail.size(), 0);
      record.insert(record.end(), tail.begin(), tail.end());
      break;
    }
  }
  if (record.size() > 4000) record.resize(4000);
  return record;
}

struct Answer {
  SWORD length;
  SWORD address;
  bool operator==(const Answer&) const = default;
};

// The answers of `find` at every position of the record in BufI: a match of
// 2 or more, or none.
std::vector<Answer> AnswersEverywhere(void (*find)()) {
  std::vector<Answer> answers;
  for (AtI = 0; AtI + 1 < static_cast<SWORD>(FLen); ++AtI) {
    OccLen = 0x5A5A;  // a finder sets both, whatever they held
    OccAddr = 0x5A5A;
    find();
    answers.push_back(OccLen >= 2 ? Answer{OccLen, OccAddr} : Answer{0, 0});
  }
  return answers;
}

std::vector<Answer> FinderAnswers(const Bytes& record) {
  LoadRecord(record);
  BeginFinder();
  return AnswersEverywhere(FindMatch);
}

std::vector<Answer> ScanAnswers(const Bytes& record, void (*scan)() = WordwiseFind) {
  LoadRecord(record);
  return AnswersEverywhere(scan);
}

// "" when the finder and the exhaustive scan agree at every position, else
// where and how they first differ.
std::string FirstDifference(const Bytes& record) {
  std::vector<Answer> finder = FinderAnswers(record);
  std::vector<Answer> scan = ScanAnswers(record);
  for (std::size_t i = 0; i < finder.size(); ++i)
    if (!(finder[i] == scan[i]))
      return "at " + std::to_string(i) + ": length " + std::to_string(finder[i].length) + " from " +
             std::to_string(finder[i].address) + ", not " + std::to_string(scan[i].length) +
             " from " + std::to_string(scan[i].address);
  return "";
}

struct FinderCase {
  const char* record;
  SWORD at;
  Answer answer;
};

// Ties to the farthest on each of the finder's ways to a match: after a
// byte pair, inside a run that goes on behind it, and among earlier runs
// that are shorter than the run at AtI.
TEST(MatchFinder, GivesTheFarthestOfEquallyLongMatches) {
  for (const FinderCase& c : {
           FinderCase{"abXabYabZ", 6, {2, -6}},
           FinderCase{"abcXabcYabcZ", 8, {3, -8}},
           FinderCase{"xxxyQxxxyRxxxyS", 10, {4, -10}},
           FinderCase{"xxyxxzxxxw", 6, {2, -6}},
           FinderCase{"xxxxxxwxxxxv", 7, {4, -7}},
           FinderCase{"xyxxxxxxxxv", 4, {6, -2}},
       }) {
    const Bytes record = FromText(c.record);
    EXPECT_EQ(FinderAnswers(record)[static_cast<std::size_t>(c.at)], c.answer)
        << c.record << " at " << c.at;
    EXPECT_EQ(ScanAnswers(record)[static_cast<std::size_t>(c.at)], c.answer)
        << c.record << " at " << c.at;
  }
}

TEST(MatchFinder, AgreesWithTheExhaustiveScanOnGeneratedRecords) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 72; ++round) {
    Bytes record = Generate(random, round);
    ASSERT_EQ(FinderAnswers(record), ScanAnswers(record, ExhaustiveFind))
        << "kind " << round % 6 << ", " << record.size() << " bytes";
    // The compressor's walk skips the positions a match covers.
    Bytes stream = CompressRecord(record);
    ASSERT_EQ(stream, ScanStream(record)) << "kind " << round % 6;

    // The stream decodes back to the record (all but perhaps its last byte),
    // with zeros behind it.
    Bytes decoded(record.size() + 300, 0xAA);
    DWORD produced = 0, end = 0;
    ASSERT_TRUE(DecodeStream(stream.data(), static_cast<DWORD>(stream.size()), 0, decoded.data(),
                             static_cast<DWORD>(decoded.size()), &produced, &end));
    EXPECT_EQ(end + 1, stream.size());
    ASSERT_GE(produced + 1, record.size());
    ASSERT_LE(produced, record.size() + 286);
    for (std::size_t i = 0; i < produced; ++i)
      ASSERT_EQ(decoded[i], i < record.size() ? record[i] : 0) << "round " << round << " at " << i;
  }
}

TEST(ExhaustiveScan, DirectComparisonGivesTheSameMatches) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    Bytes record = Generate(random, round);
    std::vector<Answer> repeating = ScanAnswers(record, ExhaustiveFind);
    EXPECT_EQ(ScanAnswers(record, DirectFind), repeating);
    EXPECT_EQ(ScanAnswers(record, WordwiseFind), repeating);
  }
}

// The families the finder is measured on, whole records, several of each:
// the answer at every position, and the stream of the compressor's own
// walk (which skips the positions a match covers).
class EveryFamily : public testing::TestWithParam<RecordFamily> {};

TEST_P(EveryFamily, FinderAgreesWithTheExhaustiveScan) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    Bytes record = GetParam().make(seed);
    ASSERT_EQ(FirstDifference(record), "") << "seed " << seed;
    ASSERT_EQ(CompressRecord(record), ScanStream(record)) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, EveryFamily, testing::ValuesIn(RecordFamilies()), CaseName());

// Every input of the compressor's fuzz corpus, at every position and in the
// compressor's own walk.
TEST(MatchFinder, AgreesWithTheExhaustiveScanOnTheFuzzCorpus) {
  namespace fs = std::filesystem;
  int records = 0;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(PIBLEV_SOURCE_DIR) / "fuzz" / "corpus" / "compress")) {
    std::ifstream file(entry.path(), std::ios::binary);
    Bytes record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (record.empty() || record.size() > kMaxRecordLength) continue;
    ++records;
    EXPECT_EQ(FirstDifference(record), "") << entry.path().filename();
    EXPECT_EQ(CompressRecord(record), ScanStream(record)) << entry.path().filename();
  }
  EXPECT_GE(records, 60);
}

// Every period from 2 to 40, every longest run from 1 to 8, and noise of 2 to 16 values.
TEST(MatchFinder, AgreesOnEveryPeriodRunLengthAndAlphabet) {
  for (int period = 2; period <= 40; ++period) {
    Bytes record = LevelWithPlanes(PeriodicPlanes(period, static_cast<std::uint32_t>(period)));
    ASSERT_EQ(CompressRecord(record), ScanStream(record)) << period;
  }
  for (int longest = 1; longest <= 8; ++longest) {
    Bytes record = LevelWithPlanes(NearBinaryPlanes(longest, static_cast<std::uint32_t>(longest)));
    ASSERT_EQ(CompressRecord(record), ScanStream(record)) << longest;
  }
  for (int values = 2; values <= 16; ++values) {
    Bytes record = LevelWithPlanes(NoisePlanes(values, static_cast<std::uint32_t>(values)));
    ASSERT_EQ(CompressRecord(record), ScanStream(record)) << values;
  }
}

// The longest record, of noise: as many runs and pair chains as a record can have.
TEST(MatchFinder, AgreesOnTheLongestRecordOfNoise) {
  std::mt19937 random(16096);
  for (unsigned values : {2u, 256u}) {
    Bytes record(kMaxRecordLength);
    for (BYTE& byte : record) byte = static_cast<BYTE>(random() % values);
    EXPECT_EQ(FirstDifference(record), "") << values << " values";
  }
}

}  // namespace
