// Backend of a build without a window: no picture is shown, the pointer
// rests at (0, 0) with no button, and picking positions is refused.
#include "backend.h"
#include "vgamouse.h"
#include "window.h"

int mouse_getx() { return 0; }
int mouse_gety() { return 0; }
int mouse_getbutton() { return 0; }
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}

int vga_showwindow(const char*) { return 1; }
void vga_settitle(const char*) {}
const char* vga_error() { return "This piblev was built without a display (no SDL2)"; }
int vga_quitrequest() { return kWindowOpen; }
int vga_undorequest() { return 0; }
void backend_setmode(unsigned char) {}
