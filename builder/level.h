// One level of the chain, from its open script to its stream in the pack: the
// sequence that the driver, the tools and the benchmarks all run.
#pragma once

#include "piblev.h"

/// Builds level `level` (1 is the first) from the open script In, which is
/// closed afterwards: clears the record, reads the script and imports its
/// pictures, lets the designer pick the positions when the script holds
/// `generate` (the values may be appended to `appendTo`), applies the flame
/// defaults, appends the text fields, compresses the record into the pack
/// and checks the new stream against it. With `planes` given, the pictures
/// are not read and the record's 5120 plane bytes are copied from there
/// instead. `script` names the level in messages. Returns false when the
/// build stops (reported); the record stays in BufI either way.
bool BuildLevel(int level, const char* script, const char* appendTo,
                const BYTE* planes = nullptr);
