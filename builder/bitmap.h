// Bitmap import: 16-colour BMPs into the frame buffer, planes out of it.
#pragma once

#include "piblev.h"

// Where the three pictures are drawn (frame-buffer offsets) and their sizes.
constexpr WORD kLookScreen = 0;
constexpr WORD kHardScreen = 32000;
constexpr WORD kWaveScreen = 57600;
constexpr WORD kPictureWidth = 256;
constexpr BYTE kPictureHeight = 52;
constexpr WORD kStripWidth = 72;
constexpr BYTE kStripHeight = 8;
constexpr WORD kBitmapDataOffset = 118;

/// Copies the pixel indexes of the 4-bit BMP `Name` (MaxX x MaxY, data at
/// byte 118, rows bottom-up) to the frame buffer at `Where`. A file that
/// can't be opened is reported after a key wait and stops the build.
void LoadBMP(WORD Where, const char* Name, WORD MaxX, BYTE MaxY);

/// Packs MaxX x MaxY bytes' worth of frame-buffer pixels from `ScrSrc` into a
/// 1-bit plane at BufI + BufSrc: a bit is 1 where the index is Col1 or Col2.
void SaveRAW(WORD ScrSrc, WORD BufSrc, BYTE Col1, BYTE Col2, BYTE MaxX, BYTE MaxY);

/// Draws the look, hardness and animation bitmaps named by Look, Hard and
/// Wave and cuts the record's planes and frames from the screen.
void ImportBitmaps();
