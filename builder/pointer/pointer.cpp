// The box pointer: the picture under it is saved and put back as it moves;
// and the captions, drawn with a shade on the right of every stroke.
#include "pointer/pointer.h"

#include <cstring>

#include "vga.h"
#include "vgamouse.h"

int MouseX;
int MouseY;
int OldX;
int OldY;
int Button;
BYTE MouseBuf[kBoxBlock][kBoxBlock];

// Offsets wrap inside the 64 KiB plane: a block past column 319 goes on at
// the left of the next rows, and saving and restoring wrap alike.
static WORD Offset(int x, int y) { return static_cast<WORD>(y * 320 + x); }

void GetBkg() {
  for (int y = 0; y < kBoxBlock; ++y)
    for (int x = 0; x < kBoxBlock; ++x) MouseBuf[y][x] = graph_mem[Offset(MouseX + x, MouseY + y)];
}

void SetBkg() {
  for (int y = 0; y < kBoxBlock; ++y)
    for (int x = 0; x < kBoxBlock; ++x) graph_mem[Offset(OldX + x, OldY + y)] = MouseBuf[y][x];
}

void Update(BYTE XLen, BYTE YLen) {
  OldX = MouseX;
  OldY = MouseY;
  Button = mouse_getbutton();
  MouseX = mouse_getx();
  MouseY = mouse_gety();
  if (MouseX == OldX && MouseY == OldY) return;
  SetBkg();
  GetBkg();
  for (int y = 0; y < YLen; ++y)
    for (int x = 0; x < XLen; ++x) graph_mem[Offset(MouseX + x, MouseY + y)] = kBoxColour;
}

void Write(const char* Message) { WriteAt(0, Message); }

void WriteAt(int cell, const char* Message) {
  for (int i = cell; *Message; ++i, ++Message) {
    const BYTE* glyph = Font[static_cast<BYTE>(*Message)];
    for (int r = 0; r < kGlyphRows; ++r) {
      for (int x = 0; x < 8; ++x) {
        // Bit 0: this pixel; bit 1: its left neighbour, which casts the shade.
        int v = (glyph[r] >> (7 - x)) & 3;
        BYTE colour = v ? static_cast<BYTE>(4 * v + 15 + ((x + r) >> 2)) : 0;
        graph_mem[static_cast<WORD>(kCaptionOffset + r * 320 + 8 * i + x)] = colour;
      }
    }
  }
}

void ResetPointer() {
  MouseX = MouseY = OldX = OldY = Button = 0;
  std::memset(MouseBuf, 0, sizeof MouseBuf);
}
