// Mouse of a build without a window: the pointer rests at (0, 0), no button.
#include "vgamouse.h"

int mouse_getx() { return 0; }
int mouse_gety() { return 0; }
int mouse_getbutton() { return 0; }
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}
