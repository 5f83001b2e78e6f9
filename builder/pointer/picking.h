// Position picking: the designer clicks the doors, exits and flames of a
// level on its picture, and the clicks go into the parameter block.
#pragma once

#include "core/piblev.h"

/// Shows the caption and waits, while an XLen x YLen box follows the pointer,
/// for a button that was up to go down; MouseX and MouseY are then the click.
void GetXY(BYTE XLen, BYTE YLen, const char* Message);
/// Picks a position and adds it to parameter bytes X (x plus half the box
/// width) and X + 1 (the box's top row).
void GetS(BYTE X, BYTE XLen, BYTE YLen, const char* Message);
/// Picks a flame's top-left corner into bytes X and X + 1, with an upright box
/// when its start byte X + 2 says up and a flat one otherwise.
void GetF(BYTE X, const char* Message);

/// The picking step of a level built from `script`: shows the level in a
/// window, takes the seven picks and goes back to text mode. False (reported)
/// when there is no display or the designer ends the picking.
bool PickPositions(const char* script);

/// Clears the picking's state and the pointer's, as at program start.
void ResetPicking();
