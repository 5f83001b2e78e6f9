// What the benchmarks share: the example levels' records and a record's stream.
#pragma once

#include <vector>

#include "compress/compress.h"
#include "record_families.h"

/// The finished records of the three example levels, built as piblev builds
/// them (once; the console goes to /dev/null meanwhile).
const std::vector<Record>& ExampleRecords();

/// The stream `finder` makes of `record`, compressed on its own.
Record StreamOf(const Record& record, const MatchFinder& finder);
