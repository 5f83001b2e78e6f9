// The level record: the keyword table, flame defaults and the four text fields.
#include "record.h"

#include <cstring>

// Holds the keyword table and builds the level record in BufI. ClearLevelRecord has to run first,
// because it wipes everything the other functions write.
const char ScriptVal[kKeywordCount][kKeywordSize] = {
    "climber", "floater",  "bomber",      "blocker",
    "builder", "basher",   "miner",       "digger",
    "startx1", "starty1",  "endx1",       "endy1",
    "startx2", "starty2",  "endx2",       "endy2",
    "flamex1", "flamey1",  "flame1start", "flame1len",
    "flamex2", "flamey2",  "flame2start", "flame2len",
    "flamex3", "flamey3",  "flame3start", "flame3len",
    "minute",  "second",   "totout",      "totin",
    "speed",   "ifpibin1", "ifpibin2",    "ifpibin3",
    "",
};

void ClearLevelRecord() {
  std::memset(BufI, 0, sizeof BufI);
  std::memset(Desc, 0, sizeof Desc);
  std::memset(Look, 0, sizeof Look);
  std::memset(Hard, 0, sizeof Hard);
  std::memset(Next, 0, sizeof Next);
  std::memset(PibIn, 0, sizeof PibIn);
}

void AddString(const char* String) {
  std::memcpy(BufI + FLen, String, kTextFieldSize);
  FLen = static_cast<WORD>(FLen + kTextFieldSize);
}

void SetFlameDefaults() {
  // Cr takes 2, 6 and 10, so the bytes are 5138, 5142 and 5146: slots 18, 22 and 26, the three
  // flame starts. A start given as 0 also becomes 255.
  for (signed char Cr = 2; Cr <= 10; Cr = static_cast<signed char>(Cr + 4)) {
    BYTE& start = BufI[5136 + Cr];
    if (start == 0) start = 0xFF;
  }
}

void AppendTextFields() {
  // Setting FLen here makes the result independent of its earlier value.
  FLen = kDescField;
  AddString(Desc);
  AddString(PibIn[0]);
  AddString(PibIn[1]);
  AddString(PibIn[2]);
}
