// What the benchmarks share: the example levels' records and a record's stream.
#pragma once

#include <vector>

#include "record_families.h"

/// The finished records of the three example levels, built as piblev builds
/// them (once; the console goes to /dev/null meanwhile).
const std::vector<Record>& ExampleRecords();

/// Puts `record` in a cleared record buffer, as a build does.
void LoadRecord(const Record& record);

/// The stream Compress makes of `record`, compressed on its own.
Record StreamOf(const Record& record);

/// The stream the exhaustive scan gives for `record`.
Record ScanStreamOf(const Record& record);
