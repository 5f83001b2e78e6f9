// The builder's static globals and their reset to the program-start state.
#include <cstring>

#include "compress/compress.h"
#include "compress/selftest.h"
#include "core/piblev.h"
#include "core/record.h"
#include "core/stop.h"
#include "report/diagnostics.h"

BYTE BufI[kRecordBufferSize];
BYTE BufO[kPackBufferSize];
SWORD AtO;
SWORD AtI;
WORD FLen;
SWORD Len;
WORD ChkSum;

char Name[kNameSize];
char Look[kFileNameSize];
char Hard[kFileNameSize];
char Next[kFileNameSize];
char Desc[kTextFieldSize];
char Wave[kWaveSize];
char PibIn[3][kTextFieldSize];

std::FILE* In;
std::FILE* Out;

// BufO is not cleared: every byte of it that is read was written first
// (from 0 up to AtO), and clearing its 32 KiB would touch eight pages that
// a small pack never needs.
void ResetBuildFields() {
  AtO = AtI = Len = 0;
  FLen = ChkSum = 0;
  std::memset(Name, 0, sizeof Name);
  std::memset(Wave, 0, sizeof Wave);
  In = Out = nullptr;
  ResetStop();
  ResetDiagnostics();
  ResetPackState();
  ResetSelfTest();
}

void ResetBuildState() {
  ClearRecordBuffer();
  ResetBuildFields();
}
