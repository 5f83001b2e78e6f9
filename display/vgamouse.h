// Mouse: the pointer in frame-buffer coordinates and its button bits.
#pragma once

/// Column 0-319 of the pointer.
int mouse_getx();
/// Row 0-199 of the pointer.
int mouse_gety();
/// Button bits: bit 0 left, bit 1 right, bit 2 middle. Each call is one poll;
/// mouse_getx and mouse_gety then give the position of the same moment, and a
/// press that came and went since the last poll is still reported, where it was.
int mouse_getbutton();
/// Kept for the layer's contract; never needed by the builder. Returns 0.
int mouse_init(char* dev, int type, int samplerate);
/// Kept for the layer's contract; never needed by the builder.
void mouse_close();
