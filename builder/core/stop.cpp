// The build's stop state, set by the steps that return nothing.
#include "core/stop.h"

static bool Halted = false;
static int HaltStatus = 0;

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
