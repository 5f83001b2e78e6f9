// Display start-up and the key wait on the Windows console the program runs in.
#include <windows.h>

#include <cstdio>

#include "vga.h"

int vga_init() { return 0; }

// The console delivers keys as events; the mode is left as it is, so Ctrl-C
// stays the console's interrupt and nothing needs putting back afterwards.
unsigned char vga_getch() {
  std::fflush(stdout);
  if (!vga_keywait()) return 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return 0;  // input is no console: no wait
  INPUT_RECORD record{};
  DWORD got = 0;
  while (ReadConsoleInputA(input, &record, 1, &got) && got == 1) {
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (record.EventType != KEY_EVENT || !key.bKeyDown) continue;
    // Shift, Ctrl and Alt alone type nothing, as on a terminal.
    if (key.wVirtualKeyCode == VK_SHIFT || key.wVirtualKeyCode == VK_CONTROL ||
        key.wVirtualKeyCode == VK_MENU)
      continue;
    return key.uChar.AsciiChar ? static_cast<unsigned char>(key.uChar.AsciiChar)
                               : static_cast<unsigned char>(key.wVirtualScanCode);
  }
  return 0;
}
