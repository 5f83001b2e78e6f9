// The build's stop flag, for the steps whose signature returns no success:
// Process and LoadBMP.
#pragma once

/// Ends the build: every later step sees Stopped().
void Stop();
/// True once the build has been stopped.
bool Stopped();
/// Clears the stop flag, as at program start.
void ResetStop();
