// Display and keyboard: the two screen modes, the frame buffer and a key wait.
#pragma once

/// The frame buffer: a 64 KiB plane whose first 320 x 200 bytes are visible.
extern unsigned char* graph_mem;

constexpr unsigned kFrameBufferSize = 65536;
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr unsigned char kTextMode = 3;
constexpr unsigned char kGraphicsMode = 0x13;

/// Prepares the layer; 0 when the display is ready.
int vga_init();
/// 3: text (the terminal); 0x13: 320 x 200 x 256 graphics, frame buffer cleared.
void vga_setmode(unsigned char Mode);
/// Waits for one key on the terminal; returns at once when input is no terminal.
unsigned char vga_getch();
/// Whether vga_getch would wait for a key now: the wait is on and there is
/// a terminal to press one on.
bool vga_waitsforkey();
/// The mode last set (3 before any switch).
unsigned char vga_getmode();
/// Whether vga_getch waits for a key at all; a tool that builds without a
/// person at the keyboard (a preview, a watch) turns the wait off.
void vga_setkeywait(bool waits);
bool vga_keywait();
