// The level script reader: statements into the record, file names and texts.
#pragma once

#include "piblev.h"
#include "record.h"

/// Reads the open script In to its end into the record and the text fields,
/// then switches to graphics mode and imports the level's bitmaps.
/// Returns 1 when the script held `generate`.
BYTE Process();

/// The reading part of Process: every statement of In, without the import.
/// *generate is 1 when the script held `generate`. False (reported) when the
/// script can't be read to its end.
bool ReadStatements(BYTE* generate);

/// Reads a flame direction from the rest of the line and adds its code to *Val.
void ParseFlame(BYTE* Val);

/// Reads a start direction from the rest of the line and adds its code to *Val.
void ParseLR(BYTE* Val);

/// Removes trailing CR and LF characters, never the first character.
void KillExtra(char* String);
