// The level stream compressor: a record in BufI becomes one stream in BufO.
#pragma once

#include "core/piblev.h"

extern SWORD OccLen;   ///< best match length at AtI (below 2: no match)
extern SWORD OccAddr;  ///< its displacement, candidate offset minus AtI

/// A way of finding the best match at AtI: `Begin` once per record, then
/// `Find` at every step, which must set OccLen and OccAddr exactly as the
/// exhaustive scan does (the longest match up to 288 bytes within 1536 bytes
/// back, the farthest of equally long ones) whenever that length is 2 or more.
struct MatchFinder {
  void (*Begin)();
  void (*Find)();
};

/// The fast finder the builder uses.
extern const MatchFinder FastMatchFinder;

/// Compresses the record (FLen bytes of BufI, 1 to kMaxRecordLength, zeros
/// behind it) and appends its stream, end byte included, to BufO at AtO.
void Compress();
/// The same with another match finder (the tests' exhaustive scan).
void CompressWith(const MatchFinder& finder);

/// Writes the pending literal run to the pack.
void SaveDump();

/// True when a stream did not fit the pack; its bytes were not written.
bool PackFull();
/// Forgets a full pack, as at program start.
void ResetPackState();
