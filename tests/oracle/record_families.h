// Level records of the kinds that trouble match finders, made from a seed,
// for the tests (the match finder against the exhaustive scan) and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/piblev.h"

using Record = std::vector<BYTE>;

/// One family of records: `make(seed)` gives a record of 1 to
/// kMaxRecordLength bytes.
struct RecordFamily {
  const char* name;
  Record (*make)(std::uint32_t seed);
};

/// The families every finder is measured and checked on: blank, zeros,
/// periodic (periods 2 to 40), random, half random, near-binary (runs of 1 to
/// 8 of two byte values, as pictures give), and shapes made against finders.
const std::vector<RecordFamily>& RecordFamilies();

/// A level record (kRecordSize bytes) whose planes and frames are `planes`
/// (kParams bytes) and whose parameters and texts are those of a typical level.
Record LevelWithPlanes(const Record& planes);

/// Planes repeating a random unit of `period` bytes.
Record PeriodicPlanes(int period, std::uint32_t seed);
/// Planes of alternating runs of two byte values, each run 1 to `longest` long.
Record NearBinaryPlanes(int longest, std::uint32_t seed);
/// Planes of random bytes of `values` different values.
Record NoisePlanes(int values, std::uint32_t seed);
