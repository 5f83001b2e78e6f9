// Console output and the build's stop state.
#include "console.h"

#include <cstdarg>
#include <cstring>

// Formats console texts to a redirectable stream and holds the build's stop flag and exit status,
// which stay set until ResetStop.
std::FILE* Console = nullptr;

static bool Halted = false;
static int HaltStatus = 0;

void Print(const char* format, ...) {
  std::FILE* stream = Console ? Console : stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

void Stop(int status) {
  if (Halted) return;
  Halted = true;
  HaltStatus = status;
}

bool Stopped() { return Halted; }

int StopStatus() { return HaltStatus; }

void ResetStop() {
  Halted = false;
  HaltStatus = 0;
}

const char* Shorten(const char* text, unsigned shown) {
  static char buffer[128];
  // Leaves room for the dots and the terminating zero: at most 124 characters.
  if (shown > sizeof buffer - 4) shown = sizeof buffer - 4;
  std::size_t length = std::strlen(text);
  // Text that fits comes back as the caller's pointer; a shortened one lasts only until the next
  // shortening.
  if (length <= shown) return text;
  std::memcpy(buffer, text, shown);
  std::memcpy(buffer + shown, "...", 4);
  return buffer;
}
