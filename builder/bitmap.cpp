// Bitmap import: 16-colour BMPs into the frame buffer, planes out of it.
#include "bitmap.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console.h"
#include "stop.h"
#include "platform.h"
#include "vga.h"

static DWORD ReadLE(const BYTE* bytes, int size) {
  DWORD value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// Appends one finding to the list of a file's problems, "; " between them.
__attribute__((format(printf, 3, 4))) static void AddProblem(char* problems, std::size_t size,
                                                             const char* format, ...) {
  std::size_t used = std::strlen(problems);
  if (used) used += std::snprintf(problems + used, size - used, "; ");
  if (used >= size) return;
  va_list values;
  va_start(values, format);
  std::vsnprintf(problems + used, size - used, format, values);
  va_end(values);
}

// Warns in one line about every header field that contradicts how the file
// is read, so that a designer learns why a level looks wrong.
// `header` holds the first `got` bytes of the file; `size` is its length, or
// -1 when it has none (a pipe).
static void CheckBitmapHeader(const BYTE* header, std::size_t got, long long size,
                              const char* name, WORD width, BYTE height) {
  char problems[512] = "";
  if (got < 54 || header[0] != 'B' || header[1] != 'M') {
    AddProblem(problems, sizeof problems, "not a BMP file");
  } else {
    DWORD bits = ReadLE(header + 28, 2);
    DWORD compression = ReadLE(header + 30, 4);
    DWORD dataAt = ReadLE(header + 10, 4);
    auto fileWidth = static_cast<std::int32_t>(ReadLE(header + 18, 4));
    auto fileHeight = static_cast<std::int32_t>(ReadLE(header + 22, 4));
    if (bits != 4)
      AddProblem(problems, sizeof problems, "%u bits per pixel, not 4",
                 static_cast<unsigned>(bits));
    if (compression != 0)
      AddProblem(problems, sizeof problems, "compressed (method %u)",
                 static_cast<unsigned>(compression));
    if (dataAt != kBitmapDataOffset)
      AddProblem(problems, sizeof problems, "pixel data at byte %u, not %u",
                 static_cast<unsigned>(dataAt), kBitmapDataOffset);
    if (fileWidth != width)
      AddProblem(problems, sizeof problems, "%d pixels wide, not %u", static_cast<int>(fileWidth),
                 width);
    if (fileHeight < 0)
      AddProblem(problems, sizeof problems, "rows stored top-down");
    else if (fileHeight < height)
      AddProblem(problems, sizeof problems, "%d rows, fewer than %u", static_cast<int>(fileHeight),
                 height);
  }
  long long needed = kBitmapDataOffset + static_cast<long long>(width / 2) * height;
  if (size >= 0 && size < needed)
    AddProblem(problems, sizeof problems, "%lld byte%s long, too short for %u rows from byte %u",
               size, size == 1 ? "" : "s", height, kBitmapDataOffset);
  if (problems[0])
    Report("Warning : %s: %s; it is read as %u x %u pixels at 4 bits per pixel from byte %u\n",
          Shorten(name), problems, width, height, kBitmapDataOffset);
}

// The two pixels of each file byte as they lie in the frame buffer.
static constexpr auto kPixelPairs = [] {
  std::array<WORD, 256> pairs{};
  for (unsigned b = 0; b < 256; ++b)
    pairs[b] = std::endian::native == std::endian::little ? WORD(b >> 4 | (b & 15) << 8)
                                                          : WORD((b >> 4) << 8 | (b & 15));
  return pairs;
}();

void LoadBMP(WORD Where, const char* Name, WORD MaxX, BYTE MaxY) {
  InputStatus info{};
  std::FILE* file = OpenInputFile(Name, "rb", &info);
  if (!file) {
    int error = errno;
    vga_setmode(kTextMode);
    Print("Error : Can't open the source bitmap file %s", Name);
    FlushConsole();
    vga_getch();
    // The build stops here; say why, on a line of its own.
    Report("Error : %s\n", std::strerror(error));
    Stop(1);
    return;
  }
  if (IsOutputFile(info.identity)) {
    std::fclose(file);
    Report("Error : The picture \"%s\" is the output file\n", Shorten(Name));
    Stop(1);
    return;
  }
  // The header and the rows in one read; bytes missing at the end read as 255.
  static BYTE contents[kBitmapDataOffset + kPictureWidth / 2 * 255];
  const std::size_t rowBytes = MaxX / 2;
  const std::size_t wanted = rowBytes * MaxY;
  std::size_t got = 0;
  std::setvbuf(file, nullptr, _IONBF, 0);  // one read straight into `contents`
  if (kBitmapDataOffset + wanted <= sizeof contents)
    got = std::fread(contents, 1, kBitmapDataOffset + wanted, file);
  std::fclose(file);
  CheckBitmapHeader(contents, got, info.size, Name, MaxX, MaxY);
  BYTE* pixels = contents + kBitmapDataOffset;
  std::size_t rows = got > kBitmapDataOffset ? got - kBitmapDataOffset : 0;
  std::memset(pixels + rows, 0xFF, wanted - rows);
  for (WORD r = 0; r < MaxY; ++r) {
    WORD row = static_cast<WORD>(Where + (MaxY - 1 - r) * 320);
    const BYTE* stored = pixels + r * rowBytes;
    if (row + MaxX <= kFrameBufferSize) {  // the row lies in one piece
      BYTE* __restrict screen = graph_mem + row;
      std::size_t i = 0;
#if defined(__SSE2__)
      // Sixteen file bytes at a time: high nibbles and low nibbles interleaved.
      const __m128i low4 = _mm_set1_epi8(0x0F);
      for (; i + 16 <= rowBytes; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + i));
        __m128i left = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4);
        __m128i right = _mm_and_si128(bytes, low4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + 2 * i),
                         _mm_unpacklo_epi8(left, right));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + 2 * i + 16),
                         _mm_unpackhi_epi8(left, right));
      }
#endif
      for (; i < rowBytes; ++i) std::memcpy(screen + 2 * i, &kPixelPairs[stored[i]], 2);
      continue;
    }
    for (WORD x = 0; x < MaxX; x = static_cast<WORD>(x + 2)) {
      BYTE b = stored[x / 2];
      graph_mem[static_cast<WORD>(row + x)] = b >> 4;
      graph_mem[static_cast<WORD>(row + x + 1)] = b & 15;
    }
  }
}

// The high bit of each byte of `pixels` that equals the byte `colours` repeats.
static std::uint64_t EqualBytes(std::uint64_t pixels, std::uint64_t colours) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  std::uint64_t v = pixels ^ colours;
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// Eight pixels from frame-buffer offset `from`, the first in the lowest byte.
static std::uint64_t EightPixels(WORD from) {
  std::uint64_t pixels = 0;
  if (from <= kFrameBufferSize - 8) {
    std::memcpy(&pixels, graph_mem + from, 8);
    if constexpr (std::endian::native == std::endian::big) pixels = __builtin_bswap64(pixels);
  } else {
    for (WORD i = 0; i < 8; ++i)  // offsets wrap inside the 64 KiB plane
      pixels |= std::uint64_t(graph_mem[static_cast<WORD>(from + i)]) << (8 * i);
  }
  return pixels;
}

#if defined(__SSE2__)
// Bit order reversed: the pixel that comes first goes to the most significant bit.
static constexpr auto kReversed = [] {
  std::array<BYTE, 256> reversed{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i)
      if (b & (1u << i)) reversed[b] = static_cast<BYTE>(reversed[b] | 0x80u >> i);
  return reversed;
}();

// Sixteen pixels at once: the two plane bytes for the pixels at `pixels`.
static void SixteenPixels(const BYTE* pixels, __m128i first, __m128i second, BYTE* out) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, second));
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
  out[0] = kReversed[mask & 0xFF];
  out[1] = kReversed[mask >> 8];
}
#endif

void SaveRAW(WORD ScrSrc, WORD BufSrc, BYTE Col1, BYTE Col2, BYTE MaxX, BYTE MaxY) {
  const std::uint64_t first = Col1 * 0x0101010101010101ull;
  const std::uint64_t second = Col2 * 0x0101010101010101ull;
  for (WORD y = 0; y < MaxY; ++y) {
    const WORD row = static_cast<WORD>(ScrSrc + y * 320);
    WORD c = 0;
#if defined(__SSE2__)
    // Rows that lie in one piece of the plane and of the record go sixteen
    // pixels at a time.
    const WORD plane = static_cast<WORD>(BufSrc + y * MaxX);
    if (row + 8u * MaxX <= kFrameBufferSize && plane + MaxX <= kRecordBufferSize) {
      const __m128i first16 = _mm_set1_epi8(static_cast<char>(Col1));
      const __m128i second16 = _mm_set1_epi8(static_cast<char>(Col2));
      for (; c + 1 < MaxX; c = static_cast<WORD>(c + 2))
        SixteenPixels(graph_mem + row + 8 * c, first16, second16, BufI + plane + c);
    }
#endif
    for (; c < MaxX; ++c) {
      std::uint64_t pixels = EightPixels(static_cast<WORD>(row + 8 * c));
      std::uint64_t hits = EqualBytes(pixels, first);
      if (Col2 != Col1) hits |= EqualBytes(pixels, second);
      // Gather the eight flags, the first pixel into the most significant bit.
      BYTE bits = static_cast<BYTE>(((hits >> 7) * 0x8040201008040201ull) >> 56);
      BufI[static_cast<WORD>(BufSrc + y * MaxX + c)] = bits;
    }
  }
}

void ImportBitmaps() {
  LoadBMP(kLookScreen, Look, kPictureWidth, kPictureHeight);
  if (Stopped()) return;
  SaveRAW(kLookScreen, kLookPlane1, 0, 8, 32, kPictureHeight);
  SaveRAW(kLookScreen, kLookPlane2, 0, 7, 32, kPictureHeight);
  LoadBMP(kHardScreen, Hard, kPictureWidth, kPictureHeight);
  if (Stopped()) return;
  SaveRAW(kHardScreen, kHardPlane, 0, 0, 32, kPictureHeight);
  LoadBMP(kWaveScreen, Wave, kStripWidth, kStripHeight);
  if (Stopped()) return;
  for (WORD k = 0; k < 8; ++k) {
    SaveRAW(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 16 * k), 0, 8,
            1, 8);
    SaveRAW(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 8 + 16 * k), 0,
            7, 1, 8);
  }
}
