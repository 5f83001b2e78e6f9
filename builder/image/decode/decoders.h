// The decoders behind DecodePicture: a file's bytes in, its colours out.
#pragma once

#include <cstddef>

#include "image/picture.h"
#include "report/console.h"

/// Decodes a BMP file of exactly `width` x `height` pixels into `rgba`: red,
/// green, blue and alpha of each pixel, top row first. Sets `found`'s form,
/// size and, on failure, outcome and detail.
bool DecodeBMP(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* rgba,
               PictureFindings* found);

/// The same for a PNG file; `found`'s form is set, and the file holds its
/// signature and its header chunk at least.
bool DecodePNG(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* rgba,
               PictureFindings* found);

/// Sets `found`'s outcome and its detail, formatted as printf does.
void SetFinding(PictureFindings* found, PictureOutcome outcome, const char* format, ...)
    __attribute__((format(PIBLEV_PRINTF, 3, 4)));
