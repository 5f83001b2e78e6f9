// Backend of the web page: the page shows the frame buffer on a canvas and
// hands in the pointer, Backspace and Escape. A poll with nothing new pauses
// the build (Asyncify) until the page has the next event.
#include <emscripten.h>

#include "backend.h"
#include "vga.h"
#include "vgamouse.h"
#include "window.h"

namespace {

enum class Kind : unsigned char { kPointer, kUndo };
struct Event {
  Kind kind;
  int x, y, buttons;
};

// Every button change is kept, in order; moves that follow each other merge.
constexpr int kQueueSize = 4096;
Event Queue[kQueueSize];
int Head, Tail;
int PointerX, PointerY, Buttons;
int Quit = kWindowOpen;
int Undo;

}  // namespace

EM_ASYNC_JS(void, web_wait, (), { await Module.webWait(); });
EM_JS(void, web_show, (const char* title), { Module.webShow(UTF8ToString(title)); });
EM_JS(void, web_mode, (int mode), { Module.webMode(mode); });
EM_JS(void, web_title, (const char* title), { Module.webTitle(UTF8ToString(title)); });

extern "C" {

/// The page's pointer, in frame-buffer pixels, and its button bits.
EMSCRIPTEN_KEEPALIVE void web_pointer(int x, int y, int buttons) {
  if (x < 0) x = 0;
  if (x >= kScreenWidth) x = kScreenWidth - 1;
  if (y < 0) y = 0;
  if (y >= kScreenHeight) y = kScreenHeight - 1;
  int last = (Tail + kQueueSize - 1) % kQueueSize;
  if (Head != Tail && Queue[last].kind == Kind::kPointer && Queue[last].buttons == buttons) {
    Queue[last].x = x;
    Queue[last].y = y;
    return;
  }
  int next = (Tail + 1) % kQueueSize;
  if (next == Head) return;  // the build is not polling; a full queue keeps its button changes
  Queue[Tail] = {Kind::kPointer, x, y, buttons};
  Tail = next;
}

/// Backspace on the picture: take back the last pick.
EMSCRIPTEN_KEEPALIVE void web_undo() {
  int next = (Tail + 1) % kQueueSize;
  if (next == Head) return;
  Queue[Tail] = {Kind::kUndo, 0, 0, 0};
  Tail = next;
}

/// Escape on the picture, or the page's stop button: the designer ends the
/// picking, as Escape in the window does.
EMSCRIPTEN_KEEPALIVE void web_cancel() {
  if (Quit == kWindowOpen) Quit = kWindowCancelled;
}

}  // extern "C"

int vga_init() { return 0; }
// No key wait in the page: a picture that can't be read is reported at once.
unsigned char vga_getch() { return 0; }
bool vga_waitsforkey() { return false; }

int mouse_getx() { return PointerX; }
int mouse_gety() { return PointerY; }
int mouse_getbutton() {
  while (Head == Tail && Quit == kWindowOpen) web_wait();
  if (Head != Tail) {
    const Event& event = Queue[Head];
    Head = (Head + 1) % kQueueSize;
    if (event.kind == Kind::kUndo) {
      Undo = 1;
    } else {
      PointerX = event.x;
      PointerY = event.y;
      Buttons = event.buttons;
    }
  }
  return Buttons;
}
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}

int vga_showwindow(const char* title) {
  Head = Tail = 0;
  Quit = kWindowOpen;
  Undo = 0;
  web_show(title);
  return 0;
}
const char* vga_error() { return "The page can't show the picture"; }
int vga_quitrequest() { return Quit; }
int vga_undorequest() {
  int asked = Undo;
  Undo = 0;
  return asked;
}
void vga_settitle(const char* title) { web_title(title); }
void backend_setmode(unsigned char Mode) { web_mode(Mode); }
