// The TI-86 variable file: the pack as one string variable, and its checksum.
#include "tifile.h"

#include <cstring>

#include "console.h"

// Writes the pack to Out as a variable file, then reads the file back to confirm its sum. WriteW
// and WriteB add what they write to ChkSum, while WriteRawW and the direct fwrite calls do not, so
// WritePackFile sums the name and the pack itself. ConfirmChecksum compares against that same
// ChkSum, which must stay untouched in between.
const BYTE kSignature[kSignatureSize] = {'*', '*', 'T', 'I', '8', '6', '*', '*', 0x1A, 0x0A, 0x00};
const char kComment[kCommentSize + 1] = "Asm string created for PibblerZ <X.O.D.>  ";
static_assert(sizeof kComment - 1 == kCommentSize);

// Low byte first, and both bytes join the sum: 0x1234 writes 34 12 and adds 0x46.
void WriteW(WORD Val) {
  std::fputc(Val & 0xFF, Out);
  std::fputc(Val >> 8, Out);
  ChkSum = static_cast<WORD>(ChkSum + (Val >> 8) + (Val & 0xFF));
}

// Val must fit a byte: the sum takes it whole, the file only its low eight bits.
void WriteB(WORD Val) {
  std::fputc(Val & 0xFF, Out);
  ChkSum = static_cast<WORD>(ChkSum + Val);
}

static void WriteRawW(WORD value) {
  std::fputc(value & 0xFF, Out);
  std::fputc(value >> 8, Out);
}

void WritePackFile() {
  const WORD packLength = static_cast<WORD>(AtO);
  std::fwrite(kSignature, 1, kSignatureSize, Out);
  std::fwrite(kComment, 1, kCommentSize, Out);
  // The 2 is the length word that stands right before the pack and counts as part of the
  // variable's content.
  FLen = static_cast<WORD>(packLength + 2);
  // Written raw because this length stays out of the sum, as does the checksum at the end.
  WriteRawW(static_cast<WORD>(packLength + kDataSectionOverhead));
  WriteW(kVarHeaderLength);
  WriteW(FLen);
  WriteB(kStringType);
  WriteB(static_cast<WORD>(strnlen(Name, kNameFieldSize)));
  // Sums the whole field, padding included, because the whole field is written.
  for (Len = 0; Len < static_cast<SWORD>(kNameFieldSize); ++Len)
    ChkSum = static_cast<WORD>(ChkSum + static_cast<BYTE>(Name[Len]));
  std::fwrite(Name, 1, kNameFieldSize, Out);
  WriteW(FLen);
  WriteW(static_cast<WORD>(FLen - 2));
  for (Len = 0; static_cast<WORD>(Len) < packLength; ++Len)
    ChkSum = static_cast<WORD>(ChkSum + BufO[Len]);
  std::fwrite(BufO, 1, packLength, Out);
  WriteRawW(ChkSum);
}

static int ReadByte(std::FILE* file) { return std::getc(file); }
int (*ConfirmationReader)(std::FILE* file) = ReadByte;

// The sum of `count` bytes read back, each byte missing at the end counting
// as the -1 that a read there returns. The file's own reader takes them in
// blocks; another one (a test's) byte by byte.
static WORD SumReadBack(std::FILE* file, WORD count) {
  WORD sum = 0;
  if (ConfirmationReader != ReadByte) {
    for (WORD left = count; left > 0; --left)
      sum = static_cast<WORD>(sum + ConfirmationReader(file));
    return sum;
  }
  BYTE block[4096];
  WORD left = count;
  while (left > 0) {
    std::size_t got = std::fread(block, 1, left < sizeof block ? left : sizeof block, file);
    for (std::size_t i = 0; i < got; ++i) sum = static_cast<WORD>(sum + block[i]);
    left = static_cast<WORD>(left - got);
    // Subtracting left equals adding -1 per missing byte: with 3 missing, the sum drops by 3.
    if (got == 0) return static_cast<WORD>(sum - left);
  }
  return sum;
}

// Out must be flushed or closed first, or its buffered bytes are missing here. FLen grows in place
// and AtO is overwritten with the sum, so neither can serve as the pack length afterwards.
bool ConfirmChecksum(const char* path) {
  Print("Confirming the checksum...\r\n");
  In = std::fopen(path, "rb");
  if (!In) {
    Report("Error : Can't open \"%s\" again to confirm the checksum\n", Shorten(path));
    return false;
  }
  std::fseek(In, kDataSectionOffset, SEEK_SET);
  FLen = static_cast<WORD>(FLen + kDataSectionOverhead);
  WORD sum = SumReadBack(In, FLen);
  AtO = static_cast<SWORD>(sum);
  std::fclose(In);
  In = nullptr;
  if (sum != ChkSum) {
    Print("Checksum expected is %u and calculated %u\r\n", static_cast<unsigned>(sum),
          static_cast<unsigned>(ChkSum));
    return false;
  }
  return true;
}
