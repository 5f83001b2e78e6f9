// The script reader's entry: a level's statements, then its pictures on the
// graphics screen. Kept apart from the reader so that tools reading scripts
// without pictures need no display.
#include "core/stop.h"
#include "image/bitmap.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/script.h"
#include "vga.h"

BYTE ReadLevelScript(bool pictures) {
  BYTE Gen = 0;
  // A strict build stops on the first script with warnings, before its pictures.
  if (!ReadStatements(&Gen) || WarningsStop()) {
    Stop();
    return 0;
  }
  if (!pictures) return Gen;
  Print("Loading 320x200x256 VGA mode...\r\n");
  vga_setmode(kGraphicsMode);
  if (!ImportBitmaps()) return 0;
  return Gen;
}

BYTE Process() { return ReadLevelScript(true); }
