// The builder's static globals and their reset to the program-start state.
#include <cstring>

#include "core/piblev.h"

// Defines the storage that the build steps share, and the reset of the pack, its positions and the
// names kept across levels.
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

void ResetGlobals() {
  std::memset(BufO, 0, sizeof BufO);
  AtO = AtI = Len = 0;
  FLen = ChkSum = 0;
  std::memset(Name, 0, sizeof Name);
  std::memset(Wave, 0, sizeof Wave);
  // Closes nothing: a stream still open here must be closed beforehand.
  In = Out = nullptr;
}
