// Level records of the kinds that trouble match finders.
#include "record_families.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using Random = std::mt19937;

int Pick(Random& random, int below) {
  return static_cast<int>(random() % static_cast<unsigned>(below));
}

BYTE RandomByte(Random& random) { return static_cast<BYTE>(random()); }

Record Planes(std::uint32_t seed, BYTE (*byte)(std::size_t, Random&)) {
  Random random(seed);
  Record planes(kParams);
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = byte(i, random);
  return planes;
}

Record Blank(std::uint32_t) { return LevelWithPlanes(Record(kParams, 0)); }

Record Zeros(std::uint32_t seed) { return Record(seed % 2 ? kRecordSize : kMaxRecordLength, 0); }

Record Random_(std::uint32_t seed) {
  return LevelWithPlanes(Planes(seed, [](std::size_t, Random& r) { return RandomByte(r); }));
}

// The look planes random, the hardness plane and the frames blank.
Record HalfRandom(std::uint32_t seed) {
  return LevelWithPlanes(Planes(
      seed, [](std::size_t i, Random& r) { return i < kHardPlane ? RandomByte(r) : BYTE(0); }));
}

// Random bytes, each one kept with a chance of one half and else zero.
Record HalfZeroNoise(std::uint32_t seed) {
  return LevelWithPlanes(
      Planes(seed, [](std::size_t, Random& r) { return r() % 2 ? RandomByte(r) : BYTE(0); }));
}

Record Periodic(std::uint32_t seed) {
  return LevelWithPlanes(PeriodicPlanes(2 + static_cast<int>(seed % 39), seed));
}

Record NearBinary(std::uint32_t seed) { return LevelWithPlanes(NearBinaryPlanes(8, seed)); }

// Runs of 1 or 2 of two values: the shortest runs, the most candidates.
Record NearBinaryShort(std::uint32_t seed) { return LevelWithPlanes(NearBinaryPlanes(2, seed)); }

Record BinaryNoise(std::uint32_t seed) {
  return LevelWithPlanes(Planes(seed, [](std::size_t, Random& r) { return BYTE(r() % 2); }));
}

Record FourLetterNoise(std::uint32_t seed) {
  return LevelWithPlanes(Planes(seed, [](std::size_t, Random& r) { return BYTE(r() % 4 * 0x55); }));
}

// "ab" every third byte, noise between: many equal pairs, short matches.
Record PairThenNoise(std::uint32_t seed) {
  return LevelWithPlanes(Planes(seed, [](std::size_t i, Random& r) {
    return i % 3 == 0 ? BYTE('a') : i % 3 == 1 ? BYTE('b') : BYTE(r() % 254 + 2);
  }));
}

// Runs of zeros of every length up to 12, each ended by a one: runs ending in
// the same pair, of every length.
Record RunsOfRandomLength(std::uint32_t seed) {
  return LevelWithPlanes(
      Planes(seed, [](std::size_t, Random& r) { return BYTE(r() % 12 ? 0 : 1); }));
}

// A random unit repeated with a flipped bit now and then: long matches that
// end at different places.
Record PeriodicWithFlips(std::uint32_t seed) {
  Random random(seed);
  Record planes = PeriodicPlanes(2 + Pick(random, 39), seed);
  for (BYTE& byte : planes)
    if (Pick(random, 60) == 0) byte ^= 1;
  return LevelWithPlanes(planes);
}

// A block of 1536 random bytes repeated with a flip every 40 bytes: matches
// at the window's edge.
Record RepeatAtTheWindowsEdge(std::uint32_t seed) {
  Random random(seed);
  Record block(kMaxDistance);
  for (BYTE& byte : block) byte = RandomByte(random);
  Record planes(kParams);
  for (std::size_t i = 0; i < planes.size(); ++i)
    planes[i] = static_cast<BYTE>(block[i % kMaxDistance] ^ (i >= kMaxDistance && i % 40 == 0));
  return LevelWithPlanes(planes);
}

// A few stretches of one kind after another: runs, periods, near-binary and noise.
Record Mixed(std::uint32_t seed) {
  Random random(seed);
  Record planes;
  while (planes.size() < kParams) {
    std::size_t length = 100 + static_cast<std::size_t>(Pick(random, 900));
    Record part;
    switch (Pick(random, 5)) {
      case 0:
        part.assign(length, static_cast<BYTE>(Pick(random, 2) * 0xFF));
        break;
      case 1:
        part = PeriodicPlanes(2 + Pick(random, 39), random());
        break;
      case 2:
        part = NearBinaryPlanes(2 + Pick(random, 7), random());
        break;
      case 3:
        part = Planes(random(), [](std::size_t, Random& r) { return BYTE(r() % 3); });
        break;
      default:
        part = Planes(random(), [](std::size_t, Random& r) { return RandomByte(r); });
    }
    part.resize(std::min(length, part.size()));
    planes.insert(planes.end(), part.begin(), part.end());
  }
  planes.resize(kParams);
  return LevelWithPlanes(planes);
}

// A block of stretches of equal length of which only the byte behind each
// differs: ties between many candidates of the same length.
Record EqualStretches(std::uint32_t seed) {
  Random random(seed);
  int stretch = 4 + Pick(random, 60);
  Record unit(static_cast<std::size_t>(stretch));
  for (BYTE& byte : unit) byte = static_cast<BYTE>(Pick(random, 2) * 0x81);
  Record planes;
  while (planes.size() < kParams) {
    planes.insert(planes.end(), unit.begin(), unit.end());
    planes.push_back(RandomByte(random));
  }
  planes.resize(kParams);
  return LevelWithPlanes(planes);
}

// A random unit repeated with a random byte now and then (one in 8 or in
// 32): every candidate in step matches up to the next stray byte, and only
// the stray byte's own key tells that none goes further.
Record PeriodicWithNoise(std::uint32_t seed) {
  Random random(seed);
  const int period = seed % 3 == 1 ? 2 : 3 + Pick(random, 38);
  const int rate = seed % 2 ? 8 : 32;
  Record planes = PeriodicPlanes(period, seed);
  for (BYTE& byte : planes)
    if (Pick(random, rate) == 0) byte = RandomByte(random);
  return LevelWithPlanes(planes);
}

// "abc" and one of 16 values, over and over: long chains of the same three
// bytes, of which a sixteenth go on.
Record TripleThenNoise(std::uint32_t seed) {
  return LevelWithPlanes(Planes(seed, [](std::size_t i, Random& r) {
    return i % 4 < 3 ? BYTE('a' + i % 4) : BYTE(r() % 16 + 100);
  }));
}

// Runs of 1 to 8 bytes of four values, the value picked at random.
Record RunsOfFewValues(std::uint32_t seed) {
  Random random(seed);
  Record planes;
  while (planes.size() < kParams)
    planes.insert(planes.end(), static_cast<std::size_t>(1 + Pick(random, 8)),
                  static_cast<BYTE>(Pick(random, 4) * 0x40));
  planes.resize(kParams);
  return LevelWithPlanes(planes);
}

// Runs of 2 or 3 of any byte value: thousands of different byte pairs at the
// ends of runs, so that pairs share a finder's buckets.
Record ShortRunsOfAnyValue(std::uint32_t seed) {
  Random random(seed);
  Record planes;
  while (planes.size() < kParams)
    planes.insert(planes.end(), static_cast<std::size_t>(2 + Pick(random, 2)), RandomByte(random));
  planes.resize(kParams);
  return LevelWithPlanes(planes);
}

// Any length from 1 byte up to the longest record, small alphabets.
Record AnyLength(std::uint32_t seed) {
  Random random(seed);
  std::size_t length = 1 + static_cast<std::size_t>(Pick(random, seed % 3 ? 64 : kMaxRecordLength));
  int alphabet = std::vector<int>{1, 2, 3, 256}[static_cast<std::size_t>(Pick(random, 4))];
  Record record(length);
  for (BYTE& byte : record) byte = static_cast<BYTE>(Pick(random, alphabet));
  return record;
}

}  // namespace

Record PeriodicPlanes(int period, std::uint32_t seed) {
  Random random(seed);
  Record unit(static_cast<std::size_t>(period));
  for (BYTE& byte : unit) byte = RandomByte(random);
  Record planes(kParams);
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = unit[i % unit.size()];
  return planes;
}

Record NoisePlanes(int values, std::uint32_t seed) {
  Random random(seed);
  Record planes(kParams);
  for (BYTE& byte : planes) byte = static_cast<BYTE>(Pick(random, values) * (255 / values));
  return planes;
}

Record NearBinaryPlanes(int longest, std::uint32_t seed) {
  Random random(seed);
  Record planes;
  BYTE value = 0x00;
  while (planes.size() < kParams) {
    planes.insert(planes.end(), static_cast<std::size_t>(1 + Pick(random, longest)), value);
    value = static_cast<BYTE>(~value);
  }
  planes.resize(kParams);
  return planes;
}

Record LevelWithPlanes(const Record& planes) {
  Record record(kRecordSize, 0);
  std::copy(planes.begin(), planes.begin() + std::min<std::size_t>(planes.size(), kParams),
            record.begin());
  // A typical parameter block (skills, doors, exits, flames, time) and texts.
  static const BYTE kParameters[kParamCount] = {
      2, 2,  2,   3,  8,  2,  2,   3,  24, 8,  236, 40, 184, 6,  236, 40, 126, 32,
      4, 16, 146, 32, 24, 16, 120, 38, 40, 10, 5,   0,  20,  10, 50,  20, 15,  10};
  std::copy(std::begin(kParameters), std::end(kParameters), record.begin() + kParams);
  const char* texts[] = {
      "Over the hill: build across the fire pit", "Perfect! Every single pibbler got home.",
      "Well done, most of them made it.", "Just enough. Can you save a few more?"};
  for (int i = 0; i < 4; ++i)
    std::memcpy(record.data() + kDescField + i * kTextFieldSize, texts[i], std::strlen(texts[i]));
  return record;
}

const std::vector<RecordFamily>& RecordFamilies() {
  static const std::vector<RecordFamily> families = {
      {"blank", Blank},
      {"zeros", Zeros},
      {"periodic", Periodic},
      {"random", Random_},
      {"half_random", HalfRandom},
      {"half_zero_noise", HalfZeroNoise},
      {"near_binary", NearBinary},
      {"near_binary_short_runs", NearBinaryShort},
      {"binary_noise", BinaryNoise},
      {"four_letter_noise", FourLetterNoise},
      {"pair_then_noise", PairThenNoise},
      {"runs_of_random_length", RunsOfRandomLength},
      {"periodic_with_flips", PeriodicWithFlips},
      {"repeat_at_the_windows_edge", RepeatAtTheWindowsEdge},
      {"mixed", Mixed},
      {"equal_stretches", EqualStretches},
      {"periodic_with_noise", PeriodicWithNoise},
      {"triple_then_noise", TripleThenNoise},
      {"runs_of_few_values", RunsOfFewValues},
      {"short_runs_of_any_value", ShortRunsOfAnyValue},
      {"any_length", AnyLength},
  };
  return families;
}
