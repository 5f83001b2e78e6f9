// Pictures read by colour: PNG and the common BMP forms, decoded into the
// four shades the game shows.
#pragma once

#include <cstddef>

#include "core/piblev.h"

/// The most pixels a picture read by colour may have: the look's 256 x 52.
constexpr std::size_t kColourPictureRoom = 256 * 52;

/// The index each shade is drawn with, the one the planes test for it.
constexpr BYTE kBlackIndex = 0;
constexpr BYTE kDarkGreyIndex = 8;
constexpr BYTE kLightGreyIndex = 7;
constexpr BYTE kWhiteIndex = 15;

/// Brightness (0-255) from which a colour is dark grey, light grey and white;
/// below kDarkGreyFrom it is black. Each lies halfway between the greys on
/// either side: 0 and the VGA dark grey 85, the Windows dark grey 128 and the
/// VGA light grey 170, the Windows light grey 192 and white.
constexpr unsigned kDarkGreyFrom = 43;
constexpr unsigned kLightGreyFrom = 149;
constexpr unsigned kWhiteFrom = 224;

/// A colour less than half opaque is white, whatever its colour.
constexpr BYTE kOpaqueFrom = 128;

/// The brightness of a colour, 0-255: 0.299 red + 0.587 green + 0.114 blue,
/// so that a grey's brightness is its level.
unsigned Brightness(BYTE red, BYTE green, BYTE blue);

/// The index of the shade a colour is read as.
BYTE ShadeIndex(BYTE red, BYTE green, BYTE blue, BYTE alpha);

/// True when a colour is one of the four shades as the common palettes give
/// them (black, white, the greys 85, 128, 170 and 192, each channel within a
/// few levels, as 16-bit pixels keep them), or is less than half opaque.
bool IsShadeColour(BYTE red, BYTE green, BYTE blue, BYTE alpha);

/// How a file turned out when read by colour.
enum class PictureOutcome {
  kRead,         ///< decoded; its shades are in the buffer
  kNotAPicture,  ///< no picture format piblev reads, or a header cut short
  kUnsupported,  ///< a picture of a form piblev does not read
  kDamaged,      ///< a picture whose data can't be decoded
  kWrongSize,    ///< a picture of another size than the one asked for
};

/// What DecodePicture found, for the messages about the file.
struct PictureFindings {
  PictureOutcome outcome;
  char form[64];            ///< what the file is, as "a PNG picture", when known
  long long width, height;  ///< its size, when its header gives one
  std::size_t offShades;    ///< pixels that are no shade's colour (IsShadeColour)
  char detail[160];         ///< what was found, or why it can't be read
};

/// Decodes the picture file `bytes` (`size` bytes, the whole file: PNG or
/// BMP) of exactly `width` x `height` pixels into `shades`, one shade index a
/// pixel, top row first. width x height is at most kColourPictureRoom. False
/// when it can't; `found` says why. Reads no file and prints nothing.
bool DecodePicture(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* shades,
                   PictureFindings* found);
