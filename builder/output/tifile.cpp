// The TI-86 variable file: the pack as one string variable, and its checksum.
#include "output/tifile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The sum of `count` bytes, modulo 65536.
static WORD SumBytes(const BYTE* bytes, std::size_t count) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, added up in two 64-bit halves.
  __m128i total = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    total = _mm_add_epi64(total, _mm_sad_epu8(block, _mm_setzero_si128()));
  }
  sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total)) +
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
#endif
  for (; i < count; ++i) sum += bytes[i];
  return static_cast<WORD>(sum);
}

static void PutW(BYTE* at, WORD value) {
  at[0] = static_cast<BYTE>(value & 0xFF);
  at[1] = static_cast<BYTE>(value >> 8);
}

void WritePackFile() {
  const WORD packLength = static_cast<WORD>(AtO);
  FLen = static_cast<WORD>(packLength + 2);
  // Everything before the pack, laid out here and written at once.
  BYTE head[kStringOffset];
  std::memcpy(head, kSignature, kSignatureSize);
  std::memcpy(head + kCommentOffset, kComment, kCommentSize);
  PutW(head + kDataSectionLengthOffset, static_cast<WORD>(packLength + kDataSectionOverhead));
  PutW(head + kDataSectionOffset, kVarHeaderLength);
  PutW(head + kVarDataLengthOffset, FLen);
  head[kVarTypeOffset] = kStringType;
  head[kNameLengthOffset] = static_cast<BYTE>(strnlen(Name, kNameFieldSize));
  std::memcpy(head + kNameOffset, Name, kNameFieldSize);
  PutW(head + kVarDataLengthAgainOffset, FLen);
  PutW(head + kStringLengthOffset, static_cast<WORD>(FLen - 2));
  // The data section's bytes before the pack, then the pack's.
  ChkSum = static_cast<WORD>(
      ChkSum + SumBytes(head + kDataSectionOffset, kStringOffset - kDataSectionOffset));
  ChkSum = static_cast<WORD>(ChkSum + SumBytes(BufO, packLength));
  Len = static_cast<SWORD>(packLength);  // as the byte counter leaves it
  std::fwrite(head, 1, sizeof head, Out);
  std::fwrite(BufO, 1, packLength, Out);
  BYTE sum[2];
  PutW(sum, ChkSum);
  std::fwrite(sum, 1, sizeof sum, Out);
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
    sum = static_cast<WORD>(sum + SumBytes(block, got));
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
