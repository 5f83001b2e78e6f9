// The builder's static globals and their reset to the program-start state.
#include <cstring>

#include "compress.h"
#include "console.h"
#include "piblev.h"
#include "selftest.h"

// Holds the state that the steps of a build share as plain globals: level record, pack, counters,
// script texts and files. BuildLevel, for one, reads AtO before and after Compress to find the
// bounds of the new stream.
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

void ResetBuildState() {
  std::memset(BufI, 0, sizeof BufI);
  std::memset(BufO, 0, sizeof BufO);
  AtO = AtI = Len = 0;
  FLen = ChkSum = 0;
  std::memset(Name, 0, sizeof Name);
  std::memset(Look, 0, sizeof Look);
  std::memset(Hard, 0, sizeof Hard);
  std::memset(Next, 0, sizeof Next);
  std::memset(Desc, 0, sizeof Desc);
  std::memset(Wave, 0, sizeof Wave);
  std::memset(PibIn, 0, sizeof PibIn);
  // Forgets the files without closing them; an open one must be closed first.
  In = Out = nullptr;
  ResetStop();
  ResetPackState();
  ResetSelfTest();
}
