// The caption font, converted from Debian's console-data by tools/psf-to-font.py.
#include "pointer/pointer.h"

const BYTE Font[256][kGlyphRows] = {
#include "pointer/font_data.inc"
};
