// The level stream compressor: a record in BufI becomes one stream in BufO.
#pragma once

#include "core/piblev.h"

/// Compresses the record (FLen bytes of BufI, 1 to kMaxRecordLength, zeros
/// behind it) and appends its stream, end byte included, to BufO at AtO.
void Compress();

/// Writes the pending literal run (LenD bytes of BufI from AtD) to the pack.
void SaveDump();

/// True when a stream did not fit the pack; its bytes were not written.
bool PackFull();
/// Forgets a full pack, as at program start.
void ResetPackState();
