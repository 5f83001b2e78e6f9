// One level of the chain, from its open script to its stream in the pack.
#include "core/level.h"

#include <cstring>

#include "compress/compress.h"
#include "compress/selftest.h"
#include "core/record.h"
#include "core/stop.h"
#include "report/console.h"

// Carries one level from its open script to a checked stream in the pack: the caller's steps fill
// the record, BuildLevel completes it, and the script is closed before compression, even when a
// step stops the build.
static void CloseScript() {
  if (In) std::fclose(In);
  In = nullptr;
}

bool BuildLevel(int level, const char* script, const char* appendTo, const LevelSteps& steps,
                const BYTE* planes) {
  ClearLevelRecord();
  BYTE generate = steps.read();
  bool going = !Stopped();
  if (going && generate && steps.pick) going = steps.pick(script, appendTo);
  CloseScript();
  if (!going) return false;
  SetFlameDefaults();
  AppendTextFields();
  // Replaces only the first 5120 bytes, so the parameters and texts behind them stay.
  if (planes) std::memcpy(BufI, planes, kParams);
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
