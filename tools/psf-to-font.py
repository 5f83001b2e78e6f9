#!/usr/bin/env python3
"""Convert a PSF1 console font of 256 8 x 16 glyphs into builder/font_data.inc.

piblev draws its captions with the IBM VGA 8 x 16 code page 437 font. Debian's
console-data package ships that font as default8x16.psf.gz; this script turns
it once into the C array that builder/pointer/font.cpp includes, so the build itself
needs neither the package nor this script.

    python3 tools/psf-to-font.py [font.psf.gz] [output.inc]
"""
import gzip
import os
import sys

SOURCE = "/usr/share/consolefonts/default8x16.psf.gz"
HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "..", "builder", "font_data.inc")

HEADER = """\
// The IBM VGA 8 x 16 font of code page 437: 256 glyphs of 16 rows, top row
// first, bit 7 the leftmost pixel.
//
// Origin: default8x16.psf.gz of Debian's console-data package (1.12),
// converted by tools/psf-to-font.py; do not edit by hand.
// Licence: GPL-2.0, as the console-data package that ships it
// (see /usr/share/doc/console-data/copyright and the LICENSE file).
"""


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    target = sys.argv[2] if len(sys.argv) > 2 else TARGET
    with gzip.open(source, "rb") as f:
        data = f.read()
    if data[0:2] != b"\x36\x04":
        sys.exit(f"{source}: not a PSF1 font")
    mode, height = data[2], data[3]
    if mode & 1 or height != 16:
        sys.exit(f"{source}: wanted 256 glyphs of 16 rows (mode {mode}, height {height})")
    glyphs = data[4:4 + 256 * 16]
    if len(glyphs) != 4096:
        sys.exit(f"{source}: truncated")
    lines = [HEADER]
    for c in range(256):
        rows = ", ".join(f"0x{b:02X}" for b in glyphs[c * 16:(c + 1) * 16])
        lines.append(f"{{{rows}}},  // 0x{c:02X}\n")
    with open(target, "w") as f:
        f.write("".join(lines))


if __name__ == "__main__":
    main()
