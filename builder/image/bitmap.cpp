// Bitmap import: pictures into the frame buffer, planes out of it.
#include "image/bitmap.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/little_endian.h"
#include "core/stop.h"
#include "image/picture.h"
#include "palette.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "vga.h"

// Appends one finding to the list of a file's problems, "; " between them.
__attribute__((format(PIBLEV_PRINTF, 3, 4))) static void AddProblem(char* problems,
                                                                    std::size_t size,
                                                                    const char* format, ...) {
  std::size_t used = std::strlen(problems);
  if (used) used += std::snprintf(problems + used, size - used, "; ");
  if (used >= size) return;
  va_list values;
  va_start(values, format);
  std::vsnprintf(problems + used, size - used, format, values);
  va_end(values);
}

// The one layout that is read by index: a 40-byte information header, 4 bits
// a pixel, no compression, the pixel data at byte 118, rows bottom-up, the
// width wanted and rows that need no padding.
static bool IsExactLayout(const BYTE* header, std::size_t got, WORD width) {
  if (got < 54 || header[0] != 'B' || header[1] != 'M') return false;
  return ReadLE32(header + 14) == 40 && ReadLE16(header + 28) == 4 && ReadLE32(header + 30) == 0 &&
         ReadLE32(header + 10) == kBitmapDataOffset &&
         static_cast<std::int32_t>(ReadLE32(header + 18)) == width &&
         static_cast<std::int32_t>(ReadLE32(header + 22)) > 0 && BitmapRowBytes(width) % 4 == 0;
}

// Warns in one line when an exact-layout file has fewer rows than are read,
// so that a designer learns why the level's top is white.
// `header` holds the file's first 54 bytes at least; `size` is its length, or
// -1 when it has none (a pipe).
static void CheckBitmapHeader(const BYTE* header, long long size, const char* name, WORD width,
                              BYTE height) {
  char problems[512];
  problems[0] = '\0';
  auto fileHeight = static_cast<std::int32_t>(ReadLE32(header + 22));
  if (fileHeight < height)
    AddProblem(problems, sizeof problems, "%d rows, fewer than %u", static_cast<int>(fileHeight),
               height);
  long long needed = kBitmapDataOffset + static_cast<long long>(BitmapRowBytes(width)) * height;
  if (size >= 0 && size < needed)
    AddProblem(problems, sizeof problems, "%lld byte%s long, too short for %u rows from byte %u",
               size, size == 1 ? "" : "s", height, kBitmapDataOffset);
  if (problems[0])
    ReportAt(StatementOf(name), Severity::kWarning,
             "\"%s\": %s; it is read as %u x %u pixels at 4 bits per pixel from byte %u",
             Shorten(name), problems, width, height, kBitmapDataOffset);
}

// The Windows order of the sixteen colours, the other table that 16-colour
// BMP files carry.
static constexpr BYTE kWindowsColours[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

BYTE GameShade(unsigned index) {
  return index == kBlackIndex || index == kDarkGreyIndex || index == kLightGreyIndex ? index
                                                                                     : kWhiteIndex;
}

static const char* ShadeName(BYTE index) {
  switch (index) {
    case kBlackIndex:
      return "black";
    case kDarkGreyIndex:
      return "dark grey";
    case kLightGreyIndex:
      return "light grey";
    default:
      return "white";
  }
}

// The indexes whose entry in the colour table of an exact-layout file gives
// a colour of another shade than the game shows for the index, bit i for
// index i. An entry that is the index's own colour in the VGA or the Windows
// table is taken as meant, so that files with either table never count.
static unsigned MisleadingIndexes(const BYTE* header, std::size_t got) {
  constexpr std::size_t kTableAt = 54;
  // Most files carry the VGA table with zeros in the spare bytes: one look.
  static constexpr auto kStoredStandard = [] {
    struct {
      BYTE bytes[64];
    } table{};
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) table.bytes[4 * i + c] = kStandardColours[i][2 - c];
    return table;
  }();
  if (got >= kTableAt + 64 && std::memcmp(header + kTableAt, kStoredStandard.bytes, 64) == 0)
    return 0;
  const std::size_t entries = std::min<std::size_t>(16, (got - kTableAt) / 4);
  unsigned misleading = 0;
  for (unsigned i = 0; i < entries; ++i) {
    const BYTE* entry = header + kTableAt + 4 * i;
    const BYTE c[3] = {entry[2], entry[1], entry[0]};  // stored blue first
    if (std::memcmp(c, kStandardColours[i], 3) == 0 || std::memcmp(c, kWindowsColours[i], 3) == 0)
      continue;
    if (ShadeIndex(c[0], c[1], c[2], 255) != GameShade(i)) misleading |= 1u << i;
  }
  return misleading;
}

// Warns when a used index is misleading (MisleadingIndexes): its pixels are
// read by index, so the level will not look as the picture does. `used` has
// bit i set where index i occurs and is misleading.
static void CheckColourTable(const BYTE* header, unsigned used, const char* name) {
  constexpr std::size_t kTableAt = 54;
  if (!used) return;
  char problems[1024];
  problems[0] = '\0';
  for (unsigned i = 0; i < 16; ++i) {
    if (!(used >> i & 1)) continue;
    const BYTE* entry = header + kTableAt + 4 * i;
    const BYTE c[3] = {entry[2], entry[1], entry[0]};
    AddProblem(problems, sizeof problems, "index %u is #%02X%02X%02X, %s, but the game shows %s", i,
               c[0], c[1], c[2], ShadeName(ShadeIndex(c[0], c[1], c[2], 255)),
               ShadeName(GameShade(i)));
  }
  if (problems[0])
    ReportAt(StatementOf(name), Severity::kWarning,
             "\"%s\": the colour table does not match the shades of its indexes: %s; the "
             "pixels are read by index. Saved as PNG or as a 24-bit BMP, the picture is read by "
             "its colours",
             Shorten(name), problems);
}

// The indexes that `size` bytes of 4-bit pixels use, bit i for index i.
static unsigned UsedIndexes(const BYTE* bytes, std::size_t size) {
  bool seen[256] = {};
  for (std::size_t i = 0; i < size; ++i) seen[bytes[i]] = true;
  unsigned used = 0;
  for (unsigned b = 0; b < 256; ++b)
    if (seen[b]) used |= 1u << (b >> 4) | 1u << (b & 15);
  return used;
}

// Sixteen file bytes into their 32 pixels, the left pixel of each byte first.
// A fixed count of independent steps, which compilers turn into a few vector
// operations wherever the machine has them.
static inline void SplitNibbles(const BYTE* __restrict bytes, BYTE* __restrict pixels) {
  for (int i = 0; i < 16; ++i) {
    pixels[2 * i] = bytes[i] >> 4;
    pixels[2 * i + 1] = bytes[i] & 15;
  }
}

void PlaceBitmapRows(const BYTE* rows, std::size_t size, Placement at) {
  const std::size_t rowBytes = BitmapRowBytes(at.width);
  for (std::size_t r = 0; r < at.height; ++r) {
    const WORD row = static_cast<WORD>(at.where + (at.height - 1 - r) * kScreenWidth);
    const std::size_t from = r * rowBytes;
    // Whole blocks whose bytes are all there and whose pixels lie before the
    // end of the plane go straight to the screen.
    std::size_t direct = from < size ? std::min(rowBytes, size - from) : 0;
    direct = std::min<std::size_t>(direct, (kFrameBufferSize - row) / 2) / 16 * 16;
    std::size_t i = 0;
    for (; i < direct; i += 16) SplitNibbles(rows + from + i, graph_mem + row + 2 * i);
    // The rest through a copy: bytes past the end of the data read as 255,
    // and the pixels go one by one, their offsets wrapping inside the plane.
    for (; i < rowBytes; i += 16) {
      BYTE bytes[16], pixels[32];
      std::memset(bytes, 0xFF, sizeof bytes);
      const std::size_t count = std::min<std::size_t>(16, rowBytes - i);
      if (from + i < size) std::memcpy(bytes, rows + from + i, std::min(count, size - from - i));
      SplitNibbles(bytes, pixels);
      for (std::size_t k = 0; k < 2 * count; ++k)
        graph_mem[static_cast<WORD>(row + 2 * i + k)] = pixels[k];
    }
  }
}

void PlaceShades(const BYTE* shades, Placement at) {
  for (unsigned y = 0; y < at.height; ++y) {
    const WORD row = static_cast<WORD>(at.where + y * kScreenWidth);
    const BYTE* from = shades + static_cast<std::size_t>(y) * at.width;
    if (row + at.width <= kFrameBufferSize) {
      std::memcpy(graph_mem + row, from, at.width);
      continue;
    }
    for (unsigned x = 0; x < at.width; ++x) graph_mem[static_cast<WORD>(row + x)] = from[x];
  }
}

// Room for a whole picture file read by colour: many times what any form of
// the largest picture takes.
constexpr std::size_t kPictureFileRoom = std::size_t{1} << 20;

// A picture that can't be read: the reason, after the statement that named
// `name`, in text mode, and the build stops.
__attribute__((format(PIBLEV_PRINTF, 2, 3))) static void RefusePicture(const char* name,
                                                                       const char* format, ...) {
  char reason[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(reason, sizeof reason, format, values);
  va_end(values);
  vga_setmode(kTextMode);
  ReportAt(StatementOf(name), Severity::kError, "\"%s\": %s", Shorten(name), reason);
  Stop();
}

// Decodes the file's `size` bytes (`whole`: all of it) by colour and draws
// its shades at `at`.
static void ReadByColour(const BYTE* bytes, std::size_t size, bool whole, const char* name,
                         Placement at) {
  static BYTE shades[kColourPictureRoom];
  PictureFindings found;
  const bool read = DecodePicture(bytes, size, at.width, at.height, shades, &found);
  if (!read && found.outcome == PictureOutcome::kWrongSize)
    return RefusePicture(name, "this %s is %lld x %lld pixels, not the %u x %u needed", found.form,
                         found.width, found.height, at.width, at.height);
  if (!whole)
    return RefusePicture(name,
                         "the file is larger than the %zu bytes a picture of %u x %u pixels may "
                         "take",
                         kPictureFileRoom, at.width, at.height);
  if (!read) {
    switch (found.outcome) {
      case PictureOutcome::kNotAPicture:
        return RefusePicture(name, "not a picture: %s; piblev reads PNG and BMP pictures",
                             found.detail);
      case PictureOutcome::kDamaged:
        return RefusePicture(name, "can't read this %s: %s", found.form, found.detail);
      default:
        return RefusePicture(name, "%s", found.detail);
    }
  }
  // Counts as a warning (so that a strict build stops after the level). One
  // short line, since it comes again with every build: the README tells how
  // brightness is read and how to make such a picture.
  if (found.offShades)
    ReportAt(StatementOf(name), Severity::kWarning,
             "\"%s\": %lu of %lu pixels are in no game shade: read by brightness (README: "
             "\"Four shades\")",
             Shorten(name), static_cast<unsigned long>(found.offShades),
             static_cast<unsigned long>(at.width) * at.height);
  PlaceShades(shades, at);
}

// A read that failed part way: what was read is no picture to judge.
static void RefuseUnread(const char* name, int error) {
  RefusePicture(name, "can't be read: %s", std::strerror(error));
}

void LoadBMP(WORD Where, const char* Name, WORD MaxX, BYTE MaxY) {
  InputStatus info{};
  InputFile file;
  if (!OpenInput(Name, &file, &info)) {
    int error = errno;
    vga_setmode(kTextMode);
    Print("Error : Can't open the source bitmap file %s", Name);
    // The build stops here: why, and where the picture was named, come before
    // the wait, and the wait says what it waits for.
    ReportCantOpen(Name, error);
    if (vga_waitsforkey()) Report("piblev: press a key to go on\n");
    FlushConsole();
    vga_getch();
    Stop();
    return;
  }
  if (IsOutputFile(info.identity)) {
    CloseInput(&file);
    ReportAt(StatementOf(Name), Severity::kError, "the picture \"%s\" is the output file",
             Shorten(Name));
    Stop();
    return;
  }
  // The header and the rows in one read. The room holds 255 rows of the
  // pictures the builder loads; wider pictures are read in slices of rows.
  constexpr std::size_t kRowRoom = 32768;  // one row of the widest picture, 65535 pixels
  static BYTE contents[kPictureFileRoom];
  static_assert(sizeof contents >= kBitmapDataOffset + kRowRoom);
  BYTE* const rows = contents + kBitmapDataOffset;
  const std::size_t rowBytes = BitmapRowBytes(MaxX);
  const std::size_t sliceRows = rowBytes ? kRowRoom / rowBytes : MaxY;
  std::size_t slice = std::min<std::size_t>(sliceRows, MaxY);
  const std::size_t asked = kBitmapDataOffset + slice * rowBytes;
  std::size_t got = ReadInput(&file, contents, asked);
  if (!IsExactLayout(contents, got, MaxX)) {
    // Every other picture is read whole and decoded by its colours.
    if (got == asked) got += ReadInput(&file, contents + got, sizeof contents - got);
    BYTE more;
    const bool whole = got < sizeof contents || ReadInput(&file, &more, 1) == 0;
    CloseInput(&file);
    if (file.error) return RefuseUnread(Name, file.error);
    ReadByColour(contents, got, whole, Name, {Where, MaxX, MaxY});
    return;
  }
  CheckBitmapHeader(contents, info.size, Name, MaxX, MaxY);
  std::size_t have = got > kBitmapDataOffset ? got - kBitmapDataOffset : 0;
  // Which pixels occur matters only for a table that misleads.
  const unsigned misleading = MisleadingIndexes(contents, got);
  unsigned used = 0;
  // Stored rows come bottom row first: each slice lies above the one before.
  for (std::size_t done = 0; done < MaxY;) {
    WORD top = static_cast<WORD>(Where + (MaxY - done - slice) * kScreenWidth);
    PlaceBitmapRows(rows, have, {top, MaxX, static_cast<BYTE>(slice)});
    if (misleading) used |= UsedIndexes(rows, have);
    done += slice;
    slice = std::min(sliceRows, MaxY - done);
    have = slice ? ReadInput(&file, rows, slice * rowBytes) : 0;
  }
  CloseInput(&file);
  if (file.error) return RefuseUnread(Name, file.error);
  CheckColourTable(contents, used & misleading, Name);
}

// The bit of each of sixteen pixels in its plane byte: the first pixel of
// eight goes to the most significant bit.
static constexpr BYTE kPixelBit[16] = {0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1,
                                       0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};

// The two plane bytes of sixteen pixels: a bit is 1 where the pixel is `first`
// or `second`. Like SplitNibbles, a fixed loop that compilers vectorize.
static inline void PlaneBytes(const BYTE* pixels, BYTE first, BYTE second, BYTE* out) {
  BYTE bits[16];
  for (int i = 0; i < 16; ++i)
    bits[i] = pixels[i] == first || pixels[i] == second ? kPixelBit[i] : 0;
  // The eight bytes of each half hold distinct bits, so their sum, which the
  // multiplication gathers in the top byte, is the plane byte.
  for (int half = 0; half < 2; ++half) {
    std::uint64_t eight;
    std::memcpy(&eight, bits + 8 * half, 8);
    out[half] = static_cast<BYTE>((eight * 0x0101010101010101ull) >> 56);
  }
}

void SaveRAW(WORD ScrSrc, WORD BufSrc, BYTE Col1, BYTE Col2, BYTE MaxX, BYTE MaxY) {
  for (unsigned y = 0; y < MaxY; ++y) {
    const WORD row = static_cast<WORD>(ScrSrc + y * kScreenWidth);
    const WORD plane = static_cast<WORD>(BufSrc + y * MaxX);
    unsigned c = 0;
    // Rows inside the plane and the record go straight from one to the other.
    if (row + 8u * MaxX <= kFrameBufferSize && plane + MaxX <= kRecordBufferSize)
      for (; c + 2 <= MaxX; c += 2)
        PlaneBytes(graph_mem + row + 8 * c, Col1, Col2, BufI + plane + c);
    // The rest one pair of bytes at a time: an odd last byte reads eight
    // pixels more than it uses, and offsets wrap inside the 64 KiB plane.
    for (; c < MaxX; c += 2) {
      const WORD from = static_cast<WORD>(row + 8 * c);
      const BYTE* pixels = graph_mem + from;
      BYTE wrapped[16], bytes[2];
      if (from + 16u > kFrameBufferSize) {
        for (unsigned i = 0; i < 16; ++i) wrapped[i] = graph_mem[static_cast<WORD>(from + i)];
        pixels = wrapped;
      }
      PlaneBytes(pixels, Col1, Col2, bytes);
      BufI[static_cast<WORD>(plane + c)] = bytes[0];
      if (c + 1 < MaxX) BufI[static_cast<WORD>(plane + c + 1)] = bytes[1];
    }
  }
}

void CutLookPlanes() {
  SaveRAW(kLookScreen, kLookPlane1, 0, 8, kPictureWidth / 8, kPictureHeight);
  SaveRAW(kLookScreen, kLookPlane2, 0, 7, kPictureWidth / 8, kPictureHeight);
}

void CutHardPlane() { SaveRAW(kHardScreen, kHardPlane, 0, 0, kPictureWidth / 8, kPictureHeight); }

void CutFramePlanes() {
  for (WORD k = 0; k < 8; ++k) {
    SaveRAW(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 16 * k), 0, 8,
            1, kStripHeight);
    SaveRAW(static_cast<WORD>(kWaveScreen + 9 * k), static_cast<WORD>(kAnimFrames + 8 + 16 * k), 0,
            7, 1, kStripHeight);
  }
}

// A picture that can't be read names the statement behind it (ReportCantOpen).
static bool LoadPicture(WORD where, const char* name, WORD width, BYTE height) {
  LoadBMP(where, name, width, height);
  return !Stopped();
}

bool ImportBitmaps() {
  if (!LoadPicture(kLookScreen, Look, kPictureWidth, kPictureHeight)) return false;
  CutLookPlanes();
  if (!LoadPicture(kHardScreen, Hard, kPictureWidth, kPictureHeight)) return false;
  CutHardPlane();
  if (!LoadPicture(kWaveScreen, Wave, kStripWidth, kStripHeight)) return false;
  CutFramePlanes();
  return true;
}
