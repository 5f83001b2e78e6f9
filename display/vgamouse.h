// Mouse: the pointer in frame-buffer coordinates and its button bits.
#pragma once

/// Column 0-319 of the pointer.
int mouse_getx();
/// Row 0-199 of the pointer.
int mouse_gety();
/// Button bits: bit 0 left, bit 1 right, bit 2 middle.
int mouse_getbutton();
/// Kept for the layer's contract; never needed by the builder. Returns 0.
int mouse_init(char* dev, int type, int samplerate);
/// Kept for the layer's contract; never needed by the builder.
void mouse_close();
