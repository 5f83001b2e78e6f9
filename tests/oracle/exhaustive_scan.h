// The exhaustive match search and the stream it gives, kept as the oracle
// for the compressor's finder.
#pragma once

#include <vector>

#include "compress/finder.h"

/// Sets OccLen and OccAddr for AtI by measuring every candidate of the
/// window, farthest first, with the repeating-candidate rule, and keeping
/// the first of the longest (OccLen stays -32767 at AtI 0, where there is
/// no candidate).
void ExhaustiveFind();

/// The same measure comparing bytes directly (which gives the same result).
void DirectFind();

/// The same measure eight bytes at a time: still every candidate, no index,
/// but quick enough for whole records of long matches.
void WordwiseFind();

/// The stream of the record in BufI (FLen bytes, zeros behind it), end byte
/// included, coded from the format's rules with WordwiseFind's matches.
std::vector<BYTE> ExhaustiveStream();
