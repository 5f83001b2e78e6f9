// Reading one picture file into the shades the game shows, through the
// build's own import, for the tools and the page.
#pragma once

#include <cstddef>

#include "core/piblev.h"

/// What ReadPictureShades has to say about a file besides its pixels.
struct ShadeFileFindings {
  char error[1024];     ///< why the picture can't be read; empty when it was read
  char warnings[2048];  ///< the import's warnings about it, each ending in "\n"
};

/// Reads the picture file `name` of `width` x `height` pixels exactly as a
/// build imports a picture (LoadBMP: an exact-layout BMP by index, any other
/// PNG or BMP by colour) and writes its pixels into `shades`, top row first,
/// each as the shade the game shows (GameShade: 0, 8, 7 or 15). False when
/// the build would stop at the file; `found` says why and gives the
/// warnings either way. Prints nothing; the frame buffer is left as it was,
/// and a refusal leaves the screen in text mode, as the import does. Not to
/// be called while a build runs: it takes the console and the diagnostics.
bool ReadPictureShades(const char* name, WORD width, BYTE height, BYTE* shades,
                       ShadeFileFindings* found);
