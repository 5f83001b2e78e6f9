// The build driver: the command line, the chain of level scripts, the output.
#pragma once

#include "driver/chain.h"

/// Exit status of a build whose pack was written and confirmed but whose
/// picked positions could not all be saved in their scripts.
constexpr int kPicksNotSaved = 3;

/// The note at the `generate` of a script that --check reads.
extern const char kCheckNote[];

/// Runs a whole build as the command line `Args` says and returns the exit
/// status: 0 when the pack was written and confirmed, 2 for a wrong command
/// line, kPicksNotSaved, 1 for every other failure.
int RunBuilder(int ArgCount, char** Args);

/// Reads the command line's options and names into `options` (a build that
/// picks positions and writes the output, or a check). Works in the
/// directory -C gives. Returns -1 when the build is to run, else the exit
/// status to end with (help, version, a wrong command line: told).
int ReadCommandLine(int ArgCount, char** Args, ChainOptions* options);

/// Prints the line that sums the build up and returns the program's exit
/// status for it.
int FinishBuild(const ChainOptions& options, const ChainResult& result);
