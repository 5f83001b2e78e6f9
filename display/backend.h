// What the shared frame buffer tells the backend chosen for a target.
#pragma once

/// Called by vga_setmode after the switch, so the backend can show or hide
/// its picture.
void backend_setmode(unsigned char Mode);
