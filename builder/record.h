// The level record: the keyword table, flame defaults and the four text fields.
#pragma once

#include "piblev.h"

constexpr int kKeywordCount = 37;
constexpr int kKeywordSize = 12;
/// The numeric keywords; slot k owns record byte 5120 + k. Slot 36 is empty.
extern const char ScriptVal[kKeywordCount][kKeywordSize];

/// Zeroes what every level starts from: BufI, Desc, Look, Hard, Next, PibIn.
void ClearLevelRecord();

/// Copies exactly 50 bytes from `String` to BufI at FLen and adds 50 to FLen.
void AddString(const char* String);

/// Turns each flame start byte that is still 0 into 255.
void SetFlameDefaults();

/// Appends the description and the three rating messages: FLen ends at 5356.
void AppendTextFields();
