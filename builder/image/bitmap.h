// Bitmap import: pictures into the frame buffer, planes out of it.
#pragma once

#include <cstddef>

#include "core/piblev.h"

// Where the three pictures are drawn (frame-buffer offsets) and their sizes.
constexpr WORD kLookScreen = 0;
constexpr WORD kHardScreen = 32000;
constexpr WORD kWaveScreen = 57600;
constexpr WORD kPictureWidth = 256;
constexpr BYTE kPictureHeight = 52;
constexpr WORD kStripWidth = 72;
constexpr BYTE kStripHeight = 8;
constexpr WORD kBitmapDataOffset = 118;

/// Where a picture goes in the frame buffer, and its size.
struct Placement {
  WORD where;   ///< frame-buffer offset of the top-left pixel
  WORD width;   ///< pixels, even
  BYTE height;  ///< rows
};

constexpr Placement kLookPicture{kLookScreen, kPictureWidth, kPictureHeight};
constexpr Placement kHardPicture{kHardScreen, kPictureWidth, kPictureHeight};
constexpr Placement kStripPicture{kWaveScreen, kStripWidth, kStripHeight};

/// Bytes of one stored row of a 4-bit picture: two pixels a byte, no padding.
constexpr std::size_t BitmapRowBytes(WORD width) { return (width + 1u) / 2; }

/// Draws 4-bit pixel rows into the frame buffer at `at`: `rows` holds them as
/// a BMP stores them, bottom row first, BitmapRowBytes(width) bytes each, the
/// left pixel of a byte in its high nibble. Bytes past `size` count as 255.
/// Offsets wrap inside the 64 KiB plane. Reads no file and prints nothing.
void PlaceBitmapRows(const BYTE* rows, std::size_t size, Placement at);

/// Draws shade indexes, `at.width` x `at.height` of them, top row first,
/// into the frame buffer at `at`, offsets wrapping inside the 64 KiB plane.
void PlaceShades(const BYTE* shades, Placement at);

/// The shade the game shows for a palette index: the planes know only 0, 8
/// and 7 (black, dark grey, light grey); every other index shows as white (15).
BYTE GameShade(unsigned index);

/// Draws the picture `Name` into the frame buffer at `Where`. A 16-colour BMP
/// of the exact layout (40-byte header, 4 bits, uncompressed, data at byte
/// 118, bottom-up, MaxX wide) has its pixel indexes copied, MaxY stored rows
/// of them; any other PNG or BMP picture of MaxX x MaxY pixels is read by
/// colour (picture.h) and drawn with the indexes of its shades. A file that
/// can't be opened is reported after a key wait, one that can't be read is
/// reported, and either stops the build.
void LoadBMP(WORD Where, const char* Name, WORD MaxX, BYTE MaxY);

/// Packs MaxX x MaxY bytes' worth of frame-buffer pixels from `ScrSrc` into a
/// 1-bit plane at BufI + BufSrc: a bit is 1 where the index is Col1 or Col2.
void SaveRAW(WORD ScrSrc, WORD BufSrc, BYTE Col1, BYTE Col2, BYTE MaxX, BYTE MaxY);

/// Cuts the two look planes from the look picture on the screen.
void CutLookPlanes();
/// Cuts the hardness plane from the hardness picture on the screen.
void CutHardPlane();
/// Cuts the two planes of each of the eight frames from the strip on the screen.
void CutFramePlanes();

/// Draws the look, hardness and animation bitmaps named by Look, Hard and
/// Wave and cuts the record's planes and frames from the screen. False
/// (reported) when a picture can't be read.
bool ImportBitmaps();
