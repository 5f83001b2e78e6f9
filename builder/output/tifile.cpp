// The TI-86 variable file: the pack as one string variable, and its checksum.
#include "output/tifile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

static int ReadByte(std::FILE* file) { return std::getc(file); }
int (*ConfirmationReader)(std::FILE* file) = ReadByte;

// The sum of the `count` bytes from `skip` on, each byte missing at the end
// counting as the -1 that a read there returns. The file's own reader reads
// from the start of the file in blocks, unbuffered, one system call each
// and no seek; another one (a test's) reads byte by byte from `skip`.
static WORD SumReadBack(std::FILE* file, long skip, WORD count) {
  WORD sum = 0;
  if (ConfirmationReader != ReadByte) {
    std::fseek(file, skip, SEEK_SET);
    for (WORD left = count; left > 0; --left)
      sum = static_cast<WORD>(sum + ConfirmationReader(file));
    return sum;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  BYTE block[4096];
  std::size_t before = static_cast<std::size_t>(skip);  // bytes still to pass over
  WORD left = count;
  while (left > 0) {
    std::size_t want = before + left < sizeof block ? before + left : sizeof block;
    std::size_t got = std::fread(block, 1, want, file);
    if (got == 0) break;
    if (got > before) {
      sum = static_cast<WORD>(sum + SumBytes(block + before, got - before));
      left = static_cast<WORD>(left - (got - before));
      before = 0;
    } else {
      before -= got;
    }
  }
  return static_cast<WORD>(sum - left);
}

bool ConfirmChecksum(const char* path) {
  Print("Confirming the checksum...\r\n");
  In = std::fopen(path, "rb");
  if (!In) {
    Report("Error : Can't open \"%s\" again to confirm the checksum\n", Shorten(path));
    return false;
  }
  FLen = static_cast<WORD>(FLen + kDataSectionOverhead);
  WORD sum = SumReadBack(In, kDataSectionOffset, FLen);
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
