// Console output: the builder's own texts on one stream, the lines it adds
// (warnings, reasons, hints) on another.
#pragma once

#include <cstddef>
#include <cstdio>

// Windows builds format with MinGW's C99 printf, not the system's.
#ifdef __MINGW32__
#define PIBLEV_PRINTF gnu_printf
#else
#define PIBLEV_PRINTF printf
#endif

/// What a text the builder prints is.
enum class TextKind {
  kConsole,   ///< one of the build's console texts (standard output)
  kProgress,  ///< the banner or a text that announces a phase (standard output)
  kAdded,     ///< a line the program adds: a warning, a reason, a hint (standard error)
};

/// A front end's taker of everything the builder prints, in order, in place
/// of the two streams.
struct ConsoleSink {
  void (*take)(void* context, TextKind kind, const char* text, std::size_t length);
  void* context;
};

/// Sends what the builder prints to `sink` from now on; null: to the streams.
void SetConsoleSink(const ConsoleSink* sink);

/// Where the console texts go; standard output when null (tests point it elsewhere).
extern std::FILE* Console;
/// Where the added lines go; standard error when null.
extern std::FILE* Diagnostics;

/// Prints a console text exactly as formatted.
void Print(const char* format, ...) __attribute__((format(PIBLEV_PRINTF, 1, 2)));

/// Prints a line of the builder's own beyond the console texts: a warning, the
/// reason behind an error, a hint. On a terminal it starts on a fresh line
/// when the last console text left its line open.
void Report(const char* format, ...) __attribute__((format(PIBLEV_PRINTF, 1, 2)));

/// Flushes both streams.
void FlushConsole();

/// Shortens `text` for a message: at most `shown` characters, then "...".
const char* Shorten(const char* text, unsigned shown = 60);
