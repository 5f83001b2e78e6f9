// The level record: the keyword table, flame defaults and the four text fields.
#include "core/record.h"

#include <cstring>

// A build writes BufI only inside the record; behind it the compressor reads
// at most kMaxMatch - 2 bytes, its match finder a few more for the runs
// there. The rest of the buffer stays as ClearRecordBuffer left it.
constexpr std::size_t kLevelBytes = kRecordSize + 2 * kMaxMatch;
static_assert(kLevelBytes <= kRecordBufferSize);

void ClearLevelRecord() {
  std::memset(BufI, 0, kLevelBytes);
  std::memset(Desc, 0, sizeof Desc);
  std::memset(Look, 0, sizeof Look);
  std::memset(Hard, 0, sizeof Hard);
  std::memset(Next, 0, sizeof Next);
  std::memset(PibIn, 0, sizeof PibIn);
}

void ClearRecordBuffer() {
  std::memset(BufI, 0, sizeof BufI);
  ClearLevelRecord();
}

void AddString(const char* String) {
  std::memcpy(BufI + FLen, String, kTextFieldSize);
  FLen = static_cast<WORD>(FLen + kTextFieldSize);
}

void SetFlameDefaults() {
  for (signed char Cr = 2; Cr <= 10; Cr = static_cast<signed char>(Cr + 4)) {
    BYTE& start = BufI[5136 + Cr];
    if (start == 0) start = 0xFF;
  }
}

void AppendTextFields() {
  FLen = kDescField;
  AddString(Desc);
  AddString(PibIn[0]);
  AddString(PibIn[1]);
  AddString(PibIn[2]);
}
