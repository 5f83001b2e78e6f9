// The window a backend adds to the display layer: it shows the graphics
// picture while positions are picked, and tells when the user ends it.
#pragma once

/// Shows the graphics picture in a window titled `title`, opening the display
/// the first time. 0 when it is on screen; otherwise vga_error() says why.
/// Switching to text mode takes the window away again.
int vga_showwindow(const char* title);
/// Gives the shown window a new title.
void vga_settitle(const char* title);
/// Why the display can't be used, as one short sentence.
const char* vga_error();

constexpr int kWindowOpen = 0;
constexpr int kWindowClosed = 1;       ///< the user closed the window
constexpr int kWindowInterrupted = 2;  ///< the user typed Ctrl-C into the window
constexpr int kWindowCancelled = 3;    ///< the user pressed Escape in the window
/// Whether the user has ended the picture; updated by every mouse poll.
int vga_quitrequest();
/// 1 when the last mouse poll brought a Backspace typed into the window (the
/// user takes back the last pick), else 0; asking takes it. Backspace comes
/// in the order it was typed among the button changes that polls report.
int vga_undorequest();
