// The VGA adapter's default 256-colour palette of graphics mode 0x13.
#pragma once

/// Red, green and blue of every palette index, 0-255 each.
extern const unsigned char (&kVgaPalette)[256][3];
