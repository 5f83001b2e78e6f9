// Display start-up and the key wait on the terminal the program runs in.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "vga.h"

int vga_init() { return 0; }

unsigned char vga_getch() {
  std::fflush(stdout);
  if (!isatty(STDIN_FILENO)) return 0;
  termios saved{};
  bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios keys = saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  unsigned char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) key = 0;
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}
