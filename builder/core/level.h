// One level of the chain, from its open script to its stream in the pack: the
// sequence that the driver, the tools and the benchmarks all run.
#pragma once

#include "core/piblev.h"

/// The steps of a level that reach the screen, chosen by the caller, so that
/// a tool that never shows a picture needs no display.
struct LevelSteps {
  /// Reads the open script In into the record and returns its generate flag;
  /// the screen is in text mode afterwards unless the flag is set.
  BYTE (*read)();
  /// For a script with generate: picks the positions of the level built from
  /// `script`, back to text mode, and offers to save them in `appendTo`,
  /// closing In. Null where nothing is picked. False when the build stops.
  bool (*pick)(const char* script, const char* appendTo);
};

/// Builds level `level` (1 is the first) from the open script In, which is
/// closed afterwards: clears the record, reads the script (and its pictures)
/// with `steps`, lets the designer pick the positions when the script holds
/// `generate`, applies the flame defaults, appends the text fields,
/// compresses the record into the pack and checks the new stream against it.
/// With `planes` given, the record's 5120 plane bytes are copied from there.
/// `script` names the level in messages. Returns false when the build stops
/// (reported); the record stays in BufI either way.
bool BuildLevel(int level, const char* script, const char* appendTo, const LevelSteps& steps,
                const BYTE* planes = nullptr);
