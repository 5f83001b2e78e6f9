// The decompression self-test: every level's stream against its record.
#pragma once

#include "core/piblev.h"

/// Checks the level stream at pack offset `start` against the record in BufI
/// and that it ends with the end byte at `end`. The first mismatch of a build
/// is kept for RunSelfTest. Call it right after Compress, while the record is
/// still in BufI.
void CheckLevelStream(WORD start, WORD end);

/// The self-test of the finished pack (AtO bytes): reports a mismatch kept by
/// CheckLevelStream, then checks the pack's framing. Sets FLen to the pack
/// length. Returns true when the test passed.
bool RunSelfTest();

/// Forgets checked levels and mismatches, as at program start.
void ResetSelfTest();
