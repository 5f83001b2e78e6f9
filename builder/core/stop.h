// The build's stop state, set by the steps that return nothing.
#pragma once

/// Ends the build with this exit status; the first stop wins.
void Stop(int status);
/// True once the build has been stopped.
bool Stopped();
/// Exit status of the stopped build (0 while it runs on).
int StopStatus();
/// Clears the stop state, as at program start.
void ResetStop();
