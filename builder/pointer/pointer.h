// The box pointer drawn into the frame buffer, and the captions above it.
#pragma once

#include "core/piblev.h"

constexpr int kBoxBlock = 16;           ///< the saved block is always 16 x 16
constexpr WORD kCaptionOffset = 22400;  ///< row 70, column 0
constexpr int kGlyphRows = 16;
constexpr BYTE kBoxColour = 1;  // blue
static_assert(kCaptionOffset == 70 * 320);

extern int MouseX;  ///< pointer column at the last poll; the box's left edge
extern int MouseY;  ///< pointer row at the last poll; the box's top row
extern int OldX;    ///< pointer column at the poll before
extern int OldY;    ///< pointer row at the poll before
extern int Button;  ///< button bits at the last poll
extern BYTE MouseBuf[kBoxBlock][kBoxBlock];  ///< the picture under the box
/// The IBM VGA 8 x 16 code page 437 font; bit 7 of a row is its leftmost pixel.
extern const BYTE Font[256][kGlyphRows];

/// Saves the 16 x 16 block at (MouseX, MouseY) into MouseBuf.
void GetBkg();
/// Puts MouseBuf back at (OldX, OldY).
void SetBkg();
/// One poll of the mouse; when the pointer moved, restores the picture at the
/// old place and draws an XLen x YLen box (each at most 16) at the new one.
void Update(BYTE XLen, BYTE YLen);
/// Draws the caption `Message` (at most 40 characters) in the caption row.
void Write(const char* Message);
/// Draws `Message` in the caption row from character cell `cell` on; the
/// cells up to the 40th hold the text.
void WriteAt(int cell, const char* Message);

/// Zeroes the pointer's globals, as at program start.
void ResetPointer();
