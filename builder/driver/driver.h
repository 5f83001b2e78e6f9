// The build driver: the command line, the chain of level scripts, the output.
#pragma once

#include "core/level.h"

/// Exit status of a build whose pack was written and confirmed but whose
/// picked positions could not all be saved in their scripts.
constexpr int kPicksNotSaved = 3;

/// Runs a whole build as the command line `Args` says and returns the exit
/// status: 0 when the pack was written and confirmed, 2 for a wrong command
/// line, kPicksNotSaved, 1 for every other failure. `steps`, when given,
/// reads each level in place of the command line's choice (--watch gives its
/// own).
int RunBuilder(int ArgCount, char** Args, const LevelSteps* steps = nullptr);

/// The program's version.
extern const char kVersion[];

/// How the program reads a level: statements, pictures, and the picking.
extern const LevelSteps kBuildSteps;
