// One level of the chain, from its open script to its stream in the pack.
#include "level.h"

#include <cstring>

#include "append.h"
#include "compress.h"
#include "console.h"
#include "stop.h"
#include "picking.h"
#include "record.h"
#include "script.h"
#include "selftest.h"
#include "vga.h"

// Builds a level by one of two routes that meet before compression: without planes the script is
// processed, and may then have positions picked and values appended; with planes only its
// statements are read, and the planes are copied into BufI. Clearing In makes a second CloseScript
// harmless.
static void CloseScript() {
  if (In) std::fclose(In);
  In = nullptr;
}

bool BuildLevel(int level, const char* script, const char* appendTo, const BYTE* planes) {
  ClearLevelRecord();
  BYTE generate = planes ? ReadStatements() : Process();
  if (Stopped()) {
    CloseScript();
    return false;
  }
  if (generate && !planes) {
    PickPositions(script);
    if (Stopped()) {
      CloseScript();
      return false;
    }
    AppendValues(appendTo);  // closes the script
  } else {
    if (!planes) vga_setmode(kTextMode);
    CloseScript();
  }
  SetFlameDefaults();
  AppendTextFields();
  if (planes) std::memcpy(BufI, planes, kParams);
  Print("Compressing the data...\r\n");
  // Taken before Compress, so that start to AtO - 1, both inclusive, bounds this level's stream
  // for the check.
  WORD start = static_cast<WORD>(AtO);
  Compress();
  if (PackFull()) {
    Report("Error : The pack is full: level %d does not fit in the %u bytes a pack can hold\n",
          level, static_cast<unsigned>(kPackLimit));
    return false;
  }
  CheckLevelStream(start, static_cast<WORD>(AtO - 1));
  return true;
}
