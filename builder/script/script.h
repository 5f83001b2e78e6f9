// The level script reader: statements into the record, file names and texts.
#pragma once

#include "core/piblev.h"
#include "core/record.h"
#include "script/scan.h"

/// Passes after which the reader gives up: it can only be stuck on a character.
constexpr WORD kMaxPasses = 1000;

/// A direction word of a direction statement's line and the code it adds.
struct DirectionWord {
  const char* word;
  BYTE code;
};
/// The flame directions and the door directions, in the order they are tried.
inline constexpr DirectionWord kFlameWords[] = {
    {"up", 0}, {"down", 64}, {"left", 128}, {"right", 192}};
inline constexpr DirectionWord kDoorWords[] = {{"left", 128}, {"right", 0}};

/// The range a numeric slot's value makes sense in, and what it is; the
/// reader warns about a value outside it.
struct ValueRange {
  int low, high;
  const char* what;
};
ValueRange RangeOf(int slot);

/// Reads the open script In to its end into the record and the text fields,
/// then, with `pictures`, switches to graphics mode and imports the level's
/// bitmaps. Returns 1 when the script held `generate`; stops the build
/// (Stop) when the script or a picture can't be read.
BYTE ReadLevelScript(bool pictures);

/// ReadLevelScript(true).
BYTE Process();

/// The reading part of Process: every statement of In, without the import.
/// *generate is 1 when the script held `generate`. False (reported) when the
/// script can't be read to its end. Warns, as "FILE:LINE:COLUMN: warning:"
/// lines naming ScriptName(), about statements that don't do what they seem
/// to say; the warnings change nothing that is read.
bool ReadStatements(BYTE* generate);

/// Where the script last read says `generate` first (line 0: nowhere).
TextPosition GenerateStatement();

/// Where the script last read first gives `keyword`, a numeric keyword of the
/// table or a built-in one such as "description" (line 0: nowhere).
TextPosition KeywordStatement(const char* keyword);

/// Reads a flame direction from the rest of the line and adds its code to *Val.
void ParseFlame(BYTE* Val);

/// Reads a start direction from the rest of the line and adds its code to *Val.
void ParseLR(BYTE* Val);

/// Removes trailing CR and LF characters, never the first character.
void KillExtra(char* String);
