// Position picking: seven clicks on the level picture, in a fixed order.
#include "picking.h"

#include <csignal>
#include <cstdio>

#include "console.h"
#include "pointer.h"
#include "vga.h"
#include "window.h"

// Written by the signal handler and polled through Ended, so it has a type that a handler may set
// safely between two reads.
static volatile std::sig_atomic_t Interrupted;

static void OnInterrupt(int) { Interrupted = 1; }

// The waits have no time limit, so closing the window or Ctrl-C must end them.
static bool Ended() { return Interrupted || vga_quitrequest() != kWindowOpen; }

// Returns a reference into BufI, so each pick changes the level's parameter bytes in place.
static BYTE& Param(int index) { return BufI[kParams + index]; }

void GetXY(BYTE XLen, BYTE YLen, const char* Message) {
  Write(Message);
  GetBkg();
  // A button still held from the last pick must be let go first.
  while (Button != 0 && !Ended()) Update(XLen, YLen);
  while (Button == 0 && !Ended()) Update(XLen, YLen);
}

// Adds the click to what the two bytes already hold, so they must be zero beforehand. X gets half
// the box width on top: a click at 40 with XLen 16 stores 48, the middle of the box. Y stays at
// the top edge.
void GetS(BYTE X, BYTE XLen, BYTE YLen, const char* Message) {
  GetXY(XLen, YLen, Message);
  Param(X) = static_cast<BYTE>(Param(X) + static_cast<BYTE>(MouseX) + XLen / 2);
  Param(X + 1) = static_cast<BYTE>(Param(X + 1) + static_cast<BYTE>(MouseY));
}

// The byte at X + 2 must be set before the call, as it selects the box shape. Taking off half the
// width undoes what GetS added, so X is the left edge: 40 + 4 - 4 = 40.
void GetF(BYTE X, const char* Message) {
  if (Param(X + 2) < 64) {  // pointing up
    GetS(X, 8, 16, Message);
    Param(X) = static_cast<BYTE>(Param(X) - 4);
  } else {
    GetS(X, 16, 8, Message);
    Param(X) = static_cast<BYTE>(Param(X) - 8);
  }
}

static void Pick() {
  for (int i = kStartX1; i <= kFlameY1; ++i) Param(i) = 0;
  Param(kFlameX3) = Param(kFlameX2) = 0;
  Param(kFlameY3) = Param(kFlameY2) = 0;
  GetS(kStartX1, 16, 8, "first door");
  // GetS also returns, and stores a position, when the wait was ended without a click; this check
  // skips the remaining prompts.
  if (Ended()) return;
  GetS(kEndX1, 8, 8, "first exit");
  Param(kEndY1) = static_cast<BYTE>(Param(kEndY1) + 8);
  if (Ended()) return;
  GetS(kStartX2, 16, 8, "second door");
  if (Ended()) return;
  GetS(kEndX2, 8, 8, "second exit");
  Param(kEndY2) = static_cast<BYTE>(Param(kEndY2) + 8);
  if (Ended()) return;
  GetF(kFlameX1, "first flame");
  if (Ended()) return;
  GetF(kFlameX2, "second flame");
  if (Ended()) return;
  // The trailing space covers the twelfth cell of "second flame".
  GetF(kFlameX3, "third flame ");
}

bool PickPositions(const char* script) {
  char title[128];
  std::snprintf(title, sizeof title, "piblev - place the doors, exits and flames of %s", script);
  if (vga_showwindow(title) != 0) {
    vga_setmode(kTextMode);
    Print("Fatal error : Couldn't load SVGALIB :(\n\r");
    Report("Error : %s\n", vga_error());
    return false;
  }
  Interrupted = 0;
  auto previous = std::signal(SIGINT, OnInterrupt);
  Pick();
  // SIG_ERR is no handler that could be put back, so the default action takes its place.
  std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  vga_setmode(kTextMode);
  // An interrupt during the last pick shows only here, since Pick returns nothing.
  if (!Ended()) return true;
  if (Interrupted || vga_quitrequest() == kWindowInterrupted)
    Report("Error : Interrupted while placing the positions of \"%s\"; nothing was written\n",
           Shorten(script));
  else
    Report(
        "Error : The window was closed before the positions of \"%s\" were placed; nothing "
        "was written\n",
        Shorten(script));
  return false;
}

void ResetPicking() {
  Interrupted = 0;
  ResetPointer();
}
