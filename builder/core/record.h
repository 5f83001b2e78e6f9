// The level record: the keyword table, flame defaults and the four text fields.
#pragma once

#include "core/piblev.h"

constexpr int kKeywordCount = 37;
constexpr int kKeywordSize = 12;
/// The numeric keywords; slot k owns record byte 5120 + k. Slot 36 is empty.
inline constexpr char ScriptVal[kKeywordCount][kKeywordSize] = {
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

/// Zeroes what every level starts from: Desc, Look, Hard, Next, PibIn, and
/// BufI as far as a level's record and its compression reach.
void ClearLevelRecord();
/// ClearLevelRecord, and the whole of BufI, as at program start.
void ClearRecordBuffer();

/// Copies exactly 50 bytes from `String` to BufI at FLen and adds 50 to FLen.
void AddString(const char* String);

/// Turns each flame start byte that is still 0 into 255.
void SetFlameDefaults();

/// Appends the description and the three rating messages: FLen ends at 5356.
void AppendTextFields();
