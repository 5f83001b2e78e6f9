// Completing the level record: flame defaults and the four text fields.
#pragma once

#include "piblev.h"

/// Zeroes what every level starts from: BufI, Desc, Look, Hard, Next, PibIn.
void ClearLevelRecord();

/// Copies exactly 50 bytes from `String` to BufI at FLen and adds 50 to FLen.
void AddString(const char* String);

/// Turns each flame start byte that is still 0 into 255.
void SetFlameDefaults();

/// Appends the description and the three rating messages: FLen ends at 5356.
void AppendTextFields();
