// The exhaustive match search, kept as the oracle for the fast finder.
#pragma once

#include "compress/compress.h"

/// Measures every candidate of the window at AtI, farthest first, with the
/// repeating-candidate rule, and keeps the first of the longest.
void ExhaustiveFind();

/// The same measure comparing bytes directly (which gives the same result).
void DirectFind();

/// The same measure eight bytes at a time: still every candidate, no index,
/// but quick enough for whole records of long matches.
void WordwiseFind();

extern const MatchFinder ExhaustiveMatchFinder;
extern const MatchFinder DirectMatchFinder;
extern const MatchFinder WordwiseMatchFinder;
