// Match finders kept for comparison in the benchmarks, beside the builder's own.
#pragma once

#include "compress/compress.h"

/// The finder piblev had before: pair chains walked nearest first, whose walk
/// only ends at the window's edge.
extern const MatchFinder OldMatchFinder;

/// The yardstick: pair chains with 64K-entry tables walked farthest first,
/// ending at the first match of the longest possible length, with runs
/// judged as whole runs.
extern const MatchFinder FarthestFirstMatchFinder;
