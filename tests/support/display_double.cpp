// The scripted display behind the vga_ and mouse_ functions of the tests.
#include "display_double.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "backend.h"
#include "vga.h"
#include "vgamouse.h"
#include "window.h"

namespace {

// Plays a prepared script in place of a real screen, mouse and keyboard. Tests queue polls and
// keys; mouse_getbutton moves the next poll into Current, and the coordinates and the undo request
// are then read from there, so they belong to the latest poll. An ended window stays ended in Quit
// until Reset. All state is shared by the whole process, so a script should start with Reset.
struct Poll {
  int x, y, buttons;
  int end;  // kWindowOpen, or how the user ends the window after this poll
  std::function<void()> action;
  bool undo;  // a Backspace came with this poll
};

std::deque<Poll> Polls;
std::deque<unsigned char> Keys;
std::vector<unsigned char> ModeLog;
std::vector<std::string> TitleLog;
std::vector<std::string> TitleChangeLog;
Poll Current;
int Quit = kWindowOpen;
std::string Refusal;

// The failure is recorded before the throw, so the test fails even if the code under test catches
// the exception.
void FailDry(const char* what) {
  ADD_FAILURE() << "the scripted display ran dry: " << what;
  throw std::runtime_error(what);
}

scripted::DryHandler Dry = FailDry;

}  // namespace

namespace scripted {

void Reset() {
  Polls.clear();
  Keys.clear();
  ModeLog.clear();
  TitleLog.clear();
  TitleChangeLog.clear();
  Current = {};
  Quit = kWindowOpen;
  Refusal.clear();
  Dry = FailDry;
}

void Pointer(int x, int y, int buttons) {
  Polls.push_back({x, y, buttons, kWindowOpen, {}, false});
}

void Click(int x, int y, int buttons) {
  Pointer(x, y, 0);
  Pointer(x, y, buttons);
  Pointer(x, y, 0);
}

void Key(unsigned char key) { Keys.push_back(key); }

void EndWindow(int how) {
  Poll last = Polls.empty() ? Current : Polls.back();
  last.buttons = 0;
  last.end = how;
  last.action = nullptr;
  last.undo = false;
  Polls.push_back(last);
}

void Do(std::function<void()> action) {
  // Repeats the last queued state, or the one last polled if none is queued. Its `end` is kept
  // too, while the undo mark is cleared so that one Backspace does not count twice.
  Poll last = Polls.empty() ? Current : Polls.back();
  last.action = std::move(action);
  last.undo = false;
  Polls.push_back(last);
}

void Backspace() {
  Poll last = Polls.empty() ? Current : Polls.back();
  last.action = nullptr;
  last.undo = true;
  Polls.push_back(last);
}

void RefuseDisplay(const char* reason) { Refusal = reason; }

const std::vector<unsigned char>& Modes() { return ModeLog; }
const std::vector<std::string>& Titles() { return TitleLog; }
const std::vector<std::string>& TitleChanges() { return TitleChangeLog; }
int PollsLeft() { return static_cast<int>(Polls.size()); }
void OnDry(DryHandler handler) { Dry = handler; }

}  // namespace scripted

int vga_init() { return 0; }

// As on a terminal while the wait is on: each wait takes a queued key, and
// fails the test when there is none.
bool vga_waitsforkey() { return vga_keywait(); }

unsigned char vga_getch() {
  if (!vga_waitsforkey()) return 0;
  if (Keys.empty()) {
    Dry("a key wait with no key queued");
    return 0;
  }
  unsigned char key = Keys.front();
  Keys.pop_front();
  return key;
}

void backend_setmode(unsigned char Mode) { ModeLog.push_back(Mode); }

int vga_showwindow(const char* title) {
  // The title is logged even when the display is refused; a result other than 0 means failure.
  TitleLog.push_back(title);
  return Refusal.empty() ? 0 : 1;
}

void vga_settitle(const char* title) { TitleChangeLog.push_back(title); }

const char* vga_error() { return Refusal.c_str(); }

int vga_quitrequest() { return Quit; }

int vga_undorequest() {
  bool undo = Current.undo;
  // Each Backspace is reported once. One not asked for before the next poll is lost, as that poll
  // replaces Current.
  Current.undo = false;
  return undo;
}

int mouse_getbutton() {
  if (Polls.empty()) {
    Dry("a mouse poll with no pointer state queued");
    return 0;
  }
  Current = Polls.front();
  Polls.pop_front();
  if (Current.end != kWindowOpen) Quit = Current.end;
  if (Current.action) {
    // Moved out before it runs, since the action may itself poll or call Reset and so overwrite
    // Current while its function is still running. The buttons returned below are those Current
    // holds afterwards.
    auto action = std::move(Current.action);
    Current.action = nullptr;
    action();
  }
  return Current.buttons;
}

int mouse_getx() { return Current.x; }
int mouse_gety() { return Current.y; }
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}
