// Console output and the build's stop state.
#pragma once

#include <cstdio>

/// Where console texts go; standard output when null (tests point it elsewhere).
extern std::FILE* Console;

/// Prints a console text exactly as formatted.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Ends the build with this exit status; the first stop wins.
void Stop(int status);
/// True once the build has been stopped.
bool Stopped();
/// Exit status of the stopped build (0 while it runs on).
int StopStatus();
/// Clears the stop state, as at program start.
void ResetStop();

/// Shortens `text` for a message: at most `shown` characters, then "...".
const char* Shorten(const char* text, unsigned shown = 60);
