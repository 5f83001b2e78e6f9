// A scripted display for in-process tests: queued pointer states and keys,
// a log of mode switches, and a hard failure when the script runs dry.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scripted {

/// Empties the queues and logs; the display is usable and the window open.
void Reset();
/// Queues the state that one poll of the mouse reports.
void Pointer(int x, int y, int buttons = 0);
/// Queues a move to (x, y), a press there and its release: three polls.
void Click(int x, int y, int buttons = 1);
/// Queues one key for vga_getch.
void Key(unsigned char key);
/// Queues a poll after which the user has ended the window (kWindowClosed,
/// kWindowInterrupted or kWindowCancelled).
void EndWindow(int how);
/// Queues a poll that brings a Backspace typed into the window, the pointer
/// as it was.
void Backspace();
/// Queues a poll that runs `action` and reports the pointer as it was.
void Do(std::function<void()> action);
/// Makes vga_showwindow fail with `reason`.
void RefuseDisplay(const char* reason);

/// Modes passed to vga_setmode, in order.
const std::vector<unsigned char>& Modes();
/// Titles passed to vga_showwindow, in order.
const std::vector<std::string>& Titles();
/// Titles passed to vga_settitle, in order.
const std::vector<std::string>& TitleChanges();
/// Pointer states not yet polled.
int PollsLeft();

/// Called when a poll or key wait finds nothing queued; by default a test
/// failure that throws, so a loop that never ends fails instead of hanging.
using DryHandler = void (*)(const char* what);
void OnDry(DryHandler handler);

}  // namespace scripted
