// One level of the chain, from its open script to its stream in the pack: the
// sequence every chain build runs.
#pragma once

#include "core/piblev.h"
#include "driver/chain.h"

/// Builds level `level` (1 is the first) from the open script In, which is
/// closed afterwards: clears the record, reads the script and its pictures
/// (or takes the planes `options` gives), lets the designer pick the
/// positions when the script holds `generate` and `options` allow it,
/// applies the flame defaults, appends the text fields, compresses the
/// record into the pack and checks the new stream against it. `script`
/// names the level in messages. Returns false when the build stops
/// (reported); the record stays in BufI either way. `picksLost` is set
/// when picked positions could not be saved in the level's script.
bool BuildLevel(int level, const char* script, const ChainOptions& options, bool* picksLost);
