// Console output: the builder's own texts on one stream, the lines it adds on another.
#include "report/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "platform/platform.h"

std::FILE* Console = nullptr;
std::FILE* Diagnostics = nullptr;

static bool LineOpen;  // the last console text did not end its line
static const ConsoleSink* Sink;

static std::FILE* TextStream() { return Console ? Console : stdout; }
static std::FILE* ReportStream() { return Diagnostics ? Diagnostics : stderr; }

void SetConsoleSink(const ConsoleSink* sink) { Sink = sink; }

// The texts that announce a phase, and the start of the banner: a front end
// that shows only what is out of the ordinary leaves them out.
static TextKind KindOf(const char* text) {
  static const char* const kProgress[] = {
      "Scanning script...\r\n",         "Loading 320x200x256 VGA mode...\r\n",
      "Compressing the data...\r\n",    "Testing for valid decompression...\r\n",
      "Confirming the checksum...\r\n",
  };
  for (const char* progress : kProgress)
    if (!std::strcmp(text, progress)) return TextKind::kProgress;
  static const char kBanner[] = "PibblerZ level creator by ";
  if (!std::strncmp(text, kBanner, sizeof kBanner - 1)) return TextKind::kProgress;
  return TextKind::kConsole;
}

// Hands the formatted text to the sink whole: the help alone is over 1 KiB.
static void Take(TextKind kind, const char* format, va_list args) {
  char text[8192];
  int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0) return;
  std::size_t size = static_cast<std::size_t>(length) < sizeof text ? length : sizeof text - 1;
  Sink->take(Sink->context, kind == TextKind::kConsole ? KindOf(text) : kind, text, size);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (Sink)
    Take(TextKind::kConsole, format, args);
  else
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
  va_list args;
  va_start(args, format);
  if (Sink) {
    // The sink takes both kinds in one place: the added line gets its own line.
    if (LineOpen) Sink->take(Sink->context, TextKind::kAdded, "\n", 1);
    LineOpen = false;
    Take(TextKind::kAdded, format, args);
    va_end(args);
    return;
  }
  std::FILE* stream = ReportStream();
  std::fflush(TextStream());  // the texts before it come first where both meet
  if (LineOpen) {
    // Where both streams share a terminal, the added line gets its own line.
    if (SharesTheTextsPlace(stream)) std::fputc('\n', stream);
    LineOpen = false;
  }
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
