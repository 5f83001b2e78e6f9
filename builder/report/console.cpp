// Console output: the builder's own texts on one stream, the lines it adds on another.
#include "report/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "platform/platform.h"

std::FILE* Console = nullptr;
std::FILE* Diagnostics = nullptr;

static bool LineOpen;  // the last console text did not end its line

static std::FILE* TextStream() { return Console ? Console : stdout; }
static std::FILE* ReportStream() { return Diagnostics ? Diagnostics : stderr; }

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(TextStream(), format, args);
  va_end(args);
  std::size_t length = std::strlen(format);
  if (length) LineOpen = format[length - 1] != '\n' && format[length - 1] != '\r';
}

// True when the added lines show in the same place as the console texts: one
// stream, one file (2>&1) or a terminal.
static bool SharesTheTextsPlace(std::FILE* stream) {
  if (stream == TextStream() || isatty(fileno(stream))) return true;
  FileIdentity texts{}, lines{};
  return StreamIdentity(TextStream(), &texts) && StreamIdentity(stream, &lines) && texts == lines;
}

void Report(const char* format, ...) {
  std::FILE* stream = ReportStream();
  std::fflush(TextStream());  // the texts before it come first where both meet
  if (LineOpen) {
    // Where both streams share a terminal, the added line gets its own line.
    if (SharesTheTextsPlace(stream)) std::fputc('\n', stream);
    LineOpen = false;
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

void FlushConsole() {
  std::fflush(TextStream());
  std::fflush(ReportStream());
}

const char* Shorten(const char* text, unsigned shown) {
  static char buffer[128];
  if (shown > sizeof buffer - 4) shown = sizeof buffer - 4;
  std::size_t length = std::strlen(text);
  if (length <= shown) return text;
  std::memcpy(buffer, text, shown);
  std::memcpy(buffer + shown, "...", 4);
  return buffer;
}
