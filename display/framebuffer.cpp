// The frame buffer in memory and the mode switch shared by every backend.
#include <cstring>

#include "backend.h"
#include "vga.h"

static unsigned char FrameBuffer[kFrameBufferSize];
unsigned char* graph_mem = FrameBuffer;

static unsigned char CurrentMode = kTextMode;

unsigned char vga_getmode() { return CurrentMode; }

static bool KeyWait = true;

void vga_setkeywait(bool waits) { KeyWait = waits; }

bool vga_keywait() { return KeyWait; }

// Graphics mode lives in memory, so switching never disturbs the terminal.
void vga_setmode(unsigned char Mode) {
  if (Mode == kGraphicsMode) std::memset(FrameBuffer, 0, sizeof FrameBuffer);
  CurrentMode = Mode;
  backend_setmode(Mode);
}
