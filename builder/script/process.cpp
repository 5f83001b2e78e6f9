// The script reader's entry: a level's statements, then its pictures on the
// graphics screen. Kept apart from the reader so that tools reading scripts
// without pictures need no display.
#include "core/stop.h"
#include "image/bitmap.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/script.h"
#include "vga.h"

BYTE Process() {
  BYTE Gen = 0;
  // A strict build stops on the first script with warnings, before its pictures.
  if (!ReadStatements(&Gen) || WarningsStop()) {
    Stop(1);
    return 0;
  }
  Print("Loading 320x200x256 VGA mode...\r\n");
  // Only a level whose positions are picked shows the screen; any other has
  // its planes cut from its pictures drawn apart, and leaves the frame
  // buffer, 64 KiB that nothing would read, untouched. The web page shows
  // the last screen of every build.
#if !defined(__EMSCRIPTEN__)
  if (!Gen) {
    vga_setmode_uncleared(0x13);
    return CutBitmaps() ? Gen : 0;
  }
#endif
  vga_setmode(0x13);
  if (!ImportBitmaps()) return 0;
  return Gen;
}
