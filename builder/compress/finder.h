// The compressor's match finder: the longest match at AtI, ties to the farthest.
#pragma once

#include "core/piblev.h"

extern SWORD OccLen;   ///< best match length at AtI; below 2 when there is none
extern SWORD OccAddr;  ///< its displacement, candidate offset minus AtI (-1 to -1536)

/// Prepares the search of the record in BufI (FLen bytes, zeros behind it).
void BeginFinder();

/// Sets OccLen and OccAddr for AtI to the longest match of 2 to kMaxMatch
/// bytes within kMaxDistance bytes back, the farthest of equally long ones.
/// AtI never moves back from one call to the next after BeginFinder.
void FindMatch();
