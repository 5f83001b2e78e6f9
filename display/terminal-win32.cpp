// The Windows console the program runs in: its set-up, display start-up and
// the key wait.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "vga.h"

namespace {

// The console texts are bytes: "\n" must reach the console or file as it is,
// not as "\r\n", and a UTF-8 name must show as its letters. Set up before
// main, since the first texts (a file that can't be created) come before
// vga_init; the console's code page is put back at the end.
struct ConsoleBytes {
  UINT savedOutputPage = GetConsoleOutputCP();
  ConsoleBytes() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (savedOutputPage) SetConsoleOutputCP(CP_UTF8);
  }
  ~ConsoleBytes() {
    if (savedOutputPage) SetConsoleOutputCP(savedOutputPage);
  }
};
ConsoleBytes Bytes;

}  // namespace

int vga_init() { return 0; }

bool vga_waitsforkey() {
  DWORD mode = 0;  // input that is no console has no keys to wait for
  return vga_keywait() && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

// The console delivers keys as events; the mode is left as it is, so Ctrl-C
// stays the console's interrupt and nothing needs putting back afterwards.
unsigned char vga_getch() {
  std::fflush(stdout);
  if (!vga_waitsforkey()) return 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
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
