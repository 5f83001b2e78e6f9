// The build's stop flag, for the steps whose signature returns no success.
#include "core/stop.h"

static bool Halted = false;

void Stop() { Halted = true; }

bool Stopped() { return Halted; }

void ResetStop() { Halted = false; }
