// piblev --watch: build, wait for a script or picture of the chain to change,
// build again.
#pragma once

#include <cstddef>

#include "driver/level.h"

/// True when the command line asks for --watch (before any "--").
bool WatchRequested(int ArgCount, char** Args);

/// Builds the command line without --watch and --render DIR, then waits until
/// a file that build read (a script of the chain, a picture a script names,
/// or one it failed to find) changes, builds again, and so on until SIGINT
/// or SIGTERM. Each build prints one line on standard error, after the
/// build's warnings and errors; the progress texts are left out. A failed
/// build leaves the output of the last good one. No positions are picked: a
/// script with `generate` is built with the positions it gives. With
/// --render DIR, `pibpack render` refreshes the sheets in DIR after each
/// good build. Returns 0 when a signal ended it, 2 for a wrong command line,
/// 1 when the first build found no script to watch or watching fails.
int RunWatch(int ArgCount, char** Args);

/// Takes the builder's progress texts and its banner out of the `length`
/// bytes of console text at `text`; returns the length left.
std::size_t DropProgressTexts(char* text, std::size_t length);
