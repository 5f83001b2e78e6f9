// One level of the chain, from its open script to its stream in the pack.
#include "driver/level.h"

#include <cstring>

#include "compress/compress.h"
#include "compress/selftest.h"
#include "core/record.h"
#include "core/stop.h"
#include "pointer/picking.h"
#include "report/console.h"
#include "script/append.h"
#include "script/script.h"
#include "vga.h"

static void CloseScript() {
  if (In) std::fclose(In);
  In = nullptr;
}

// Reads the level's statements and pictures, and picks its positions when
// its script asks and the build may; the screen is in text mode after.
// False when the build stops.
static bool ReadAndPick(const char* script, const ChainOptions& options, bool* picksLost) {
  BYTE generate = ReadLevelScript(!options.planes);
  if (Stopped()) return false;
  if (generate && options.pick) {
    if (!PickPositions(script)) return false;
    if (!AppendValues(script)) *picksLost = true;
    return true;
  }
  if (!options.planes) vga_setmode(kTextMode);
  if (generate && options.unpickedNote) {
    ScriptLocation where = InScript(GenerateStatement());
    ReportAt(&where, Severity::kNote, "%s", options.unpickedNote);
  }
  return true;
}

bool BuildLevel(int level, const char* script, const ChainOptions& options, bool* picksLost) {
  ClearLevelRecord();
  bool going = ReadAndPick(script, options, picksLost);
  CloseScript();
  if (!going) return false;
  SetFlameDefaults();
  AppendTextFields();
  if (options.planes) std::memcpy(BufI, options.planes(options.context, level), kParams);
  Print("Compressing the data...\r\n");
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
