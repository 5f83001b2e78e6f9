// The TI-86 variable file: the pack as one string variable, and its checksum.
#include "output/tifile.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "report/console.h"

const BYTE kSignature[kSignatureSize] = {'*', '*', 'T', 'I', '8', '6', '*', '*', 0x1A, 0x0A, 0x00};
const char kComment[kCommentSize + 1] = "Asm string created for PibblerZ <X.O.D.>  ";
static_assert(sizeof kComment - 1 == kCommentSize);

void WriteW(WORD Val) {
  std::fputc(Val & 0xFF, Out);
  std::fputc(Val >> 8, Out);
  ChkSum = static_cast<WORD>(ChkSum + (Val >> 8) + (Val & 0xFF));
}

void WriteB(WORD Val) {
  std::fputc(Val & 0xFF, Out);
  ChkSum = static_cast<WORD>(ChkSum + Val);
}

// A 16-bit value low byte first, outside the data section's sum.
static void WriteUnsummedW(WORD value) {
  std::fputc(value & 0xFF, Out);
  std::fputc(value >> 8, Out);
}

void WritePackFile() {
  const WORD packLength = static_cast<WORD>(AtO);
  std::fwrite(kSignature, 1, kSignatureSize, Out);
  std::fwrite(kComment, 1, kCommentSize, Out);
  FLen = static_cast<WORD>(packLength + 2);
  WriteUnsummedW(static_cast<WORD>(packLength + kDataSectionOverhead));
  WriteW(kVarHeaderLength);
  WriteW(FLen);
  WriteB(kStringType);
  WriteB(static_cast<WORD>(strnlen(Name, kNameFieldSize)));
  // The name field and the pack are written whole; Len counts their bytes
  // into the sum.
  for (Len = 0; Len < static_cast<SWORD>(kNameFieldSize); ++Len)
    ChkSum = static_cast<WORD>(ChkSum + static_cast<BYTE>(Name[Len]));
  std::fwrite(Name, 1, kNameFieldSize, Out);
  WriteW(FLen);
  WriteW(static_cast<WORD>(FLen - 2));
  for (Len = 0; static_cast<WORD>(Len) < packLength; ++Len)
    ChkSum = static_cast<WORD>(ChkSum + BufO[Len]);
  std::fwrite(BufO, 1, packLength, Out);
  WriteUnsummedW(ChkSum);
}

Confirmation ConfirmChecksum(const char* output) {
  Print("Confirming the checksum...\r\n");
  FLen = static_cast<WORD>(FLen + kDataSectionOverhead);
  WORD sum = 0;
  WORD left = FLen;
  long at = kDataSectionOffset;
  while (left > 0) {
    BYTE block[4096];
    const std::size_t want = left < sizeof block ? left : sizeof block;
    std::size_t got = 0;
    if (!ReadOutputBack(at, block, want, &got)) {
      Report("Error : Can't read \"%s\" back to confirm the checksum: %s\n", Shorten(output),
             std::strerror(errno));
      return Confirmation::kUnreadable;
    }
    for (std::size_t i = 0; i < got; ++i) sum = static_cast<WORD>(sum + block[i]);
    left = static_cast<WORD>(left - got);
    at += static_cast<long>(got);
    if (got < want) break;  // the file ends before the data section does
  }
  sum = static_cast<WORD>(sum - left);  // each missing byte reads as -1
  AtO = static_cast<SWORD>(sum);
  if (sum != ChkSum) {
    Print("Checksum expected is %u and calculated %u\r\n", static_cast<unsigned>(sum),
          static_cast<unsigned>(ChkSum));
    return Confirmation::kDiffers;
  }
  return Confirmation::kConfirmed;
}

std::size_t CopyPackFile(BYTE* file, std::size_t room) {
  const std::size_t size = kFileOverhead + static_cast<WORD>(AtO);
  if (room < size) {
    errno = ENOSPC;
    return 0;
  }
  // Written as the output is, through a stream of its own; the globals the
  // writing changes are kept as they were.
  std::FILE* const out = Out;
  const WORD sum = ChkSum, length = FLen;
  const SWORD count = Len;
  Out = std::tmpfile();
  bool copied = Out != nullptr;
  if (copied) {
    ChkSum = 0;
    WritePackFile();
    copied = std::fflush(Out) == 0 && !std::ferror(Out);
    std::rewind(Out);
    copied = copied && std::fread(file, 1, size, Out) == size;
    std::fclose(Out);
  }
  Out = out;
  ChkSum = sum;
  FLen = length;
  Len = count;
  return copied ? size : 0;
}
