// Display start-up and the key wait on the terminal the program runs in.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "vga.h"

int vga_init() { return 0; }

static termios Saved;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static struct sigaction Previous[sizeof kEndingSignals / sizeof *kEndingSignals];

// A signal during the wait must not leave the terminal without echo: put it
// back as it was, then let the signal do what it did before.
static void OnSignal(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
  for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof *kEndingSignals; ++i)
    if (kEndingSignals[i] == signal) sigaction(signal, &Previous[i], nullptr);
  raise(signal);
}

bool vga_waitsforkey() { return vga_keywait() && isatty(STDIN_FILENO); }

unsigned char vga_getch() {
  std::fflush(stdout);
  if (!vga_waitsforkey()) return 0;
  bool raw = tcgetattr(STDIN_FILENO, &Saved) == 0;
  constexpr std::size_t kCount = sizeof kEndingSignals / sizeof *kEndingSignals;
  if (raw) {
    struct sigaction restore {};
    restore.sa_handler = OnSignal;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kEndingSignals[i], &restore, &Previous[i]);
    termios keys = Saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  unsigned char key = 0;
  if (read(STDIN_FILENO, &key, 1) != 1) key = 0;
  if (raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kEndingSignals[i], &Previous[i], nullptr);
  }
  return key;
}
