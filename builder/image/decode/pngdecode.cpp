// The PNG decoder, the same on every platform: the file's chunks and
// checksums checked here, its image data inflated here to the size its header
// gives, then its pixels decoded by stb_image within a fixed arena.
#include <climits>
#include <cstring>

#include "image/decode/decoders.h"

namespace {

// The compressed image data a picture may have: what a picture file may hold.
constexpr std::size_t kMostImageData = std::size_t{1} << 20;
// The image data of the largest picture inflated: four 16-bit samples a
// pixel, and a filter byte and at most one byte of padding a row; the seven
// passes of an interlaced picture have fewer than twice its rows plus 7.
constexpr std::size_t kMostInflated = 8 * kColourPictureRoom + 2 * (2 * kColourPictureRoom + 7);
// What stb_image allocates for the largest picture: the image data, and a
// few times the picture as 16-bit samples.
constexpr std::size_t kArenaSize = kMostImageData + 16 * kMostInflated;

alignas(16) BYTE Arena[kArenaSize];
std::size_t ArenaUsed;  // bytes from the start, blocks and their headers
constexpr std::size_t kBlockHeader = 16;

std::size_t BlockSize(const void* block) {
  std::size_t size;
  std::memcpy(&size, static_cast<const BYTE*>(block) - kBlockHeader, sizeof size);
  return size;
}

bool IsLastBlock(const void* block) {
  return static_cast<const BYTE*>(block) + (BlockSize(block) + 15) / 16 * 16 == Arena + ArenaUsed;
}

// stb_image's memory: blocks taken one after the other, the last one grown or
// given back in place, the whole arena emptied before each picture.
void* ArenaAllocate(std::size_t size) {
  const std::size_t room = (size + 15) / 16 * 16;
  if (room < size || kArenaSize - ArenaUsed < kBlockHeader + room) return nullptr;
  BYTE* block = Arena + ArenaUsed + kBlockHeader;
  std::memcpy(block - kBlockHeader, &size, sizeof size);
  ArenaUsed += kBlockHeader + room;
  return block;
}

void ArenaFree(void* block) {
  if (block && IsLastBlock(block))
    ArenaUsed = static_cast<std::size_t>(static_cast<BYTE*>(block) - kBlockHeader - Arena);
}

void* ArenaResize(void* block, std::size_t size) {
  if (!block) return ArenaAllocate(size);
  const std::size_t old = BlockSize(block);
  if (IsLastBlock(block)) {
    ArenaFree(block);
    void* same = ArenaAllocate(size);
    if (!same) ArenaAllocate(old);  // keeps the block as it was
    return same;
  }
  void* moved = ArenaAllocate(size);
  if (moved) std::memcpy(moved, block, old < size ? old : size);
  return moved;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MALLOC(size) ArenaAllocate(size)
#define STBI_REALLOC(block, size) ArenaResize(block, size)
#define STBI_FREE(block) ArenaFree(block)
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr std::size_t kSignatureSize = 8;

DWORD ReadBE32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
         static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
}

// The CRC-32 of PNG's chunks (and of zip and gzip): polynomial 0xEDB88320.
struct CrcTable {
  DWORD entries[256];
  constexpr CrcTable() : entries() {
    for (DWORD n = 0; n < 256; ++n) {
      DWORD c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
  }
};
constexpr CrcTable kCrc;

DWORD Crc32(const BYTE* bytes, std::size_t size) {
  DWORD c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) c = kCrc.entries[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFF;
}

// The checksum that ends a zlib stream, of the inflated bytes.
DWORD Adler32(const BYTE* bytes, std::size_t size) {
  DWORD a = 1, b = 0;
  for (std::size_t i = 0; i < size; ++i) {
    a = (a + bytes[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// A chunk's type as the file names it, or its bytes where they are no name.
struct ChunkName {
  char text[16];
};

ChunkName NameOf(const BYTE* type) {
  ChunkName name;
  bool letters = true;
  for (int i = 0; i < 4; ++i)
    letters &= (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
  if (letters)
    std::snprintf(name.text, sizeof name.text, "%.4s", reinterpret_cast<const char*>(type));
  else
    std::snprintf(name.text, sizeof name.text, "%02X %02X %02X %02X", type[0], type[1], type[2],
                  type[3]);
  return name;
}

bool IsType(const BYTE* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The header's fields.
struct Header {
  DWORD width, height;
  unsigned depth, colourType, compression, filter, interlace;
  unsigned samples;  // per pixel: 1 grey or index, 2 grey and alpha, 3 RGB, 4 RGBA
};

Header ReadHeader(const BYTE* fields) {
  Header h;
  h.width = ReadBE32(fields);
  h.height = ReadBE32(fields + 4);
  h.depth = fields[8];
  h.colourType = fields[9];
  h.compression = fields[10];
  h.filter = fields[11];
  h.interlace = fields[12];
  h.samples = h.colourType == 2 ? 3 : h.colourType == 4 ? 2 : h.colourType == 6 ? 4 : 1;
  return h;
}

bool CheckHeader(const Header& h, PictureFindings* found) {
  if (!h.width || !h.height || h.width > INT_MAX || h.height > INT_MAX) {
    SetFinding(found, PictureOutcome::kDamaged, "its size is %lu x %lu pixels",
               static_cast<unsigned long>(h.width), static_cast<unsigned long>(h.height));
    return false;
  }
  const unsigned d = h.depth;
  bool depthFits;
  switch (h.colourType) {
    case 0:  // grey
      depthFits = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
      break;
    case 3:  // palette
      depthFits = d == 1 || d == 2 || d == 4 || d == 8;
      break;
    case 2:  // RGB
    case 4:  // grey and alpha
    case 6:  // RGB and alpha
      depthFits = d == 8 || d == 16;
      break;
    default:
      SetFinding(found, PictureOutcome::kDamaged, "colour type %u, which PNG does not have",
                 h.colourType);
      return false;
  }
  if (!depthFits) {
    SetFinding(found, PictureOutcome::kDamaged, "%u-bit samples in colour type %u", d,
               h.colourType);
    return false;
  }
  if (h.compression || h.filter || h.interlace > 1) {
    SetFinding(found, PictureOutcome::kDamaged,
               "compression method %u, filter method %u and interlace method %u, of which PNG "
               "has 0, 0 and 0 or 1",
               h.compression, h.filter, h.interlace);
    return false;
  }
  return true;
}

// The bytes of `rows` rows of `width` pixels, each after its filter byte.
std::size_t RowsSize(const Header& h, std::size_t width, std::size_t rows) {
  return width ? rows * (1 + (width * h.samples * h.depth + 7) / 8) : 0;
}

// The seven passes of an interlaced picture: where each starts and how far
// apart its pixels lie.
constexpr unsigned kPassX[7] = {0, 4, 0, 2, 0, 1, 0}, kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr unsigned kPassDX[7] = {8, 8, 4, 4, 2, 2, 1}, kPassDY[7] = {8, 8, 8, 4, 4, 2, 2};

std::size_t PassWidth(const Header& h, int pass) {
  return (h.width - kPassX[pass] + kPassDX[pass] - 1) / kPassDX[pass];
}
std::size_t PassHeight(const Header& h, int pass) {
  return (h.height - kPassY[pass] + kPassDY[pass] - 1) / kPassDY[pass];
}

// The size of the inflated image data: every row of every pass, each after
// its filter byte.
std::size_t InflatedSize(const Header& h) {
  if (!h.interlace) return RowsSize(h, h.width, h.height);
  std::size_t size = 0;
  for (int pass = 0; pass < 7; ++pass) size += RowsSize(h, PassWidth(h, pass), PassHeight(h, pass));
  return size;
}

// Each row's filter byte: PNG has five filters, 0 to 4.
bool CheckFilters(const Header& h, const BYTE* data, PictureFindings* found) {
  std::size_t at = 0, row = 0;
  for (int pass = 0; pass < (h.interlace ? 7 : 1); ++pass) {
    const std::size_t width = h.interlace ? PassWidth(h, pass) : h.width;
    const std::size_t height = h.interlace ? PassHeight(h, pass) : h.height;
    if (!width) continue;
    const std::size_t stride = RowsSize(h, width, 1);
    for (std::size_t y = 0; y < height; ++y, ++row, at += stride)
      if (data[at] > 4) {
        SetFinding(found, PictureOutcome::kDamaged,
                   "row %zu of its image data has filter %u, which PNG does not have", row + 1,
                   data[at]);
        return false;
      }
  }
  return true;
}

// The file as stb_image is given it: the header, the palette with all 256
// entries (those the file lacks black, as an index past the palette reads),
// the transparency, the image data in one IDAT chunk, and IEND; no chunk
// stb_image could read otherwise or fail on.
constexpr std::size_t kChunkFrame = 12;  // length, type and CRC
constexpr std::size_t kStbFileRoom = kSignatureSize + (kChunkFrame + 13) + (kChunkFrame + 768) +
                                     (kChunkFrame + 256) + (kChunkFrame + kMostImageData) +
                                     kChunkFrame;
BYTE StbFile[kStbFileRoom];

// Tests the CRC of the chunk at `at`, whose data the file holds.
bool CheckCrc(const BYTE* bytes, std::size_t at, PictureFindings* found) {
  const DWORD length = ReadBE32(bytes + at);
  const DWORD stored = ReadBE32(bytes + at + 8 + length),
              computed = Crc32(bytes + at + 4, 4 + length);
  if (stored == computed) return true;
  SetFinding(found, PictureOutcome::kDamaged,
             "its %s chunk at byte %zu fails its CRC-32 checksum (%08lX stored, %08lX computed)",
             NameOf(bytes + at + 4).text, at, static_cast<unsigned long>(stored),
             static_cast<unsigned long>(computed));
  return false;
}

// What the walk over the chunks gathers.
struct Chunks {
  const BYTE* palette;  // in the file
  std::size_t paletteSize;
  const BYTE* transparency;
  std::size_t transparencySize;
  std::size_t dataAt;  // of the image data in StbFile
  std::size_t dataSize;
  std::size_t stbFileSize;
};

void WriteBE32(BYTE* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (24 - 8 * i));
}

// Writes a chunk of `size` bytes, its data already at `at` + 8, and its CRC.
std::size_t FinishChunk(std::size_t at, const char* type, std::size_t size) {
  WriteBE32(StbFile + at, static_cast<DWORD>(size));
  std::memcpy(StbFile + at + 4, type, 4);
  WriteBE32(StbFile + at + 8 + size, Crc32(StbFile + at + 4, 4 + size));
  return at + kChunkFrame + size;
}

// The chunks before the image data, in StbFile.
void BeginStbFile(const BYTE* bytes, const Header& h, Chunks* chunks) {
  std::memcpy(StbFile, bytes, kSignatureSize + kChunkFrame + 13);
  std::size_t at = kSignatureSize + kChunkFrame + 13;
  if (h.colourType == 3) {
    std::memset(StbFile + at + 8, 0, 768);
    std::memcpy(StbFile + at + 8, chunks->palette, 3 * chunks->paletteSize);
    at = FinishChunk(at, "PLTE", 768);
  }
  if (chunks->transparency) {
    std::memcpy(StbFile + at + 8, chunks->transparency, chunks->transparencySize);
    at = FinishChunk(at, "tRNS", chunks->transparencySize);
  }
  chunks->dataAt = at + 8;
}

void EndStbFile(Chunks* chunks) {
  const std::size_t at = FinishChunk(chunks->dataAt - 8, "IDAT", chunks->dataSize);
  chunks->stbFileSize = FinishChunk(at, "IEND", 0);
}

// Walks the chunks after the header up to IEND, testing each one's checksum
// and order, and writes StbFile.
bool WalkChunks(const BYTE* bytes, std::size_t size, const Header& h, Chunks* chunks,
                PictureFindings* found) {
  enum { kBeforeData, kInData, kAfterData } stage = kBeforeData;
  for (std::size_t at = kSignatureSize + kChunkFrame + 13;;) {
    if (size - at < kChunkFrame) {
      SetFinding(found, PictureOutcome::kDamaged,
                 "the file ends after %zu bytes, without the IEND chunk that ends a PNG file",
                 size);
      return false;
    }
    const DWORD length = ReadBE32(bytes + at);
    const BYTE* type = bytes + at + 4;
    const ChunkName name = NameOf(type);
    if (length > size - at - kChunkFrame) {
      SetFinding(found, PictureOutcome::kDamaged,
                 "the file ends inside its %s chunk, %llu bytes short", name.text,
                 static_cast<unsigned long long>(at + kChunkFrame + length - size));
      return false;
    }
    if (!CheckCrc(bytes, at, found)) return false;
    const BYTE* data = type + 4;
    at += kChunkFrame + length;
    if (IsType(type, "IEND")) break;
    if (IsType(type, "IDAT")) {
      if (stage == kAfterData) {
        SetFinding(found, PictureOutcome::kDamaged,
                   "its image data is split: other chunks lie between its IDAT chunks");
        return false;
      }
      if (stage == kBeforeData) {
        if (h.colourType == 3 && !chunks->palette) {
          SetFinding(found, PictureOutcome::kDamaged,
                     "it has no palette (PLTE chunk) before its image data");
          return false;
        }
        BeginStbFile(bytes, h, chunks);
        stage = kInData;
      }
      if (length > kMostImageData - chunks->dataSize) {
        SetFinding(found, PictureOutcome::kDamaged,
                   "its image data is more than the %zu bytes a picture file may hold",
                   kMostImageData);
        return false;
      }
      std::memcpy(StbFile + chunks->dataAt + chunks->dataSize, data, length);
      chunks->dataSize += length;
      continue;
    }
    if (stage == kInData) stage = kAfterData;
    if (IsType(type, "PLTE")) {
      if (stage != kBeforeData || chunks->palette || !length || length % 3 || length > 768) {
        SetFinding(found, PictureOutcome::kDamaged,
                   "its palette (PLTE chunk) of %lu bytes can't be used",
                   static_cast<unsigned long>(length));
        return false;
      }
      chunks->palette = data;
      chunks->paletteSize = length / 3;
    } else if (IsType(type, "tRNS")) {
      // The transparent colour of a grey or RGB picture, or the alpha of the
      // first palette entries.
      const bool fits = h.colourType == 0   ? length == 2
                        : h.colourType == 2 ? length == 6
                        : h.colourType == 3 ? chunks->palette && length <= chunks->paletteSize
                                            : false;
      if (stage != kBeforeData || chunks->transparency || !fits) {
        SetFinding(found, PictureOutcome::kDamaged,
                   "its transparency (tRNS chunk) of %lu bytes can't be used",
                   static_cast<unsigned long>(length));
        return false;
      }
      chunks->transparency = data;
      chunks->transparencySize = length;
    } else if (IsType(type, "IHDR")) {
      SetFinding(found, PictureOutcome::kDamaged, "it has a second IHDR chunk");
      return false;
    } else if (!(type[0] & 0x20)) {  // a critical chunk: the picture can't be read without it
      SetFinding(found, PictureOutcome::kUnsupported,
                 "a PNG picture with a %s chunk, which piblev does not read", name.text);
      return false;
    }
    // Other chunks (gamma, colour spaces, text, times) are not read: a
    // picture is its stored sample values, as drawing programs show them.
  }
  if (stage == kBeforeData || !chunks->dataSize) {
    SetFinding(found, PictureOutcome::kDamaged, "it has no image data (IDAT chunk)");
    return false;
  }
  EndStbFile(chunks);
  return true;
}

BYTE Inflated[kMostInflated];

// Inflates the image data into Inflated, to no more than the size the header
// gives, and tests the zlib stream's own checksum, its last four bytes.
// (stb_image inflates the data again as it decodes StbFile: it can't be
// handed inflated rows, and this way it never inflates more than this.)
bool Inflate(const Header& h, const Chunks& chunks, PictureFindings* found) {
  const std::size_t needed = InflatedSize(h);
  const BYTE* data = StbFile + chunks.dataAt;
  const int got = stbi_zlib_decode_buffer(
      reinterpret_cast<char*>(Inflated), static_cast<int>(needed),
      reinterpret_cast<const char*>(data), static_cast<int>(chunks.dataSize));
  if (got < 0) {
    const char* reason = stbi_failure_reason();
    if (std::strcmp(reason, "output buffer limit") == 0)
      SetFinding(found, PictureOutcome::kDamaged,
                 "its image data inflates to more than the %zu bytes of its %lu x %lu pixels",
                 needed, static_cast<unsigned long>(h.width), static_cast<unsigned long>(h.height));
    else
      SetFinding(found, PictureOutcome::kDamaged, "its image data can't be inflated (%s)",
                 reason && reason[0] ? reason : "no zlib stream");
    return false;
  }
  if (static_cast<std::size_t>(got) < needed) {
    SetFinding(found, PictureOutcome::kDamaged,
               "its image data inflates to %d of the %zu bytes of its %lu x %lu pixels", got,
               needed, static_cast<unsigned long>(h.width), static_cast<unsigned long>(h.height));
    return false;
  }
  if (chunks.dataSize < 6 || ReadBE32(data + chunks.dataSize - 4) != Adler32(Inflated, needed)) {
    SetFinding(found, PictureOutcome::kDamaged,
               "its image data fails its checksum (Adler-32) once inflated");
    return false;
  }
  return CheckFilters(h, Inflated, found);
}

// A 16-bit sample scaled to 8 bits, rounded: an 8-bit value v stored as
// 257 v comes back as v.
BYTE To8Bits(stbi_us value) { return static_cast<BYTE>((value * 255u + 32767) / 65535); }

}  // namespace

bool DecodePNG(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* rgba,
               PictureFindings* found) {
  // The signature, then the IHDR chunk: its length, type, 13 bytes and CRC.
  const BYTE* ihdr = bytes + kSignatureSize;
  if (!IsType(ihdr + 4, "IHDR")) {
    SetFinding(found, PictureOutcome::kDamaged, "its first chunk is %s, not IHDR",
               NameOf(ihdr + 4).text);
    return false;
  }
  if (ReadBE32(ihdr) != 13) {
    SetFinding(found, PictureOutcome::kDamaged, "its IHDR chunk is %lu bytes, not 13",
               static_cast<unsigned long>(ReadBE32(ihdr)));
    return false;
  }
  if (!CheckCrc(bytes, kSignatureSize, found)) return false;
  const Header h = ReadHeader(ihdr + 8);
  if (!CheckHeader(h, found)) return false;
  // The size first, before any of the image data is read.
  found->width = h.width;
  found->height = h.height;
  if (h.width != width || h.height != height) {
    SetFinding(found, PictureOutcome::kWrongSize, "%lld x %lld pixels", found->width,
               found->height);
    return false;
  }
  Chunks chunks{};
  if (!WalkChunks(bytes, size, h, &chunks, found) || !Inflate(h, chunks, found)) return false;

  // The file is whole: stb_image turns its rows into 16-bit RGBA samples.
  ArenaUsed = 0;
  int w = 0, hgt = 0, channels = 0;
  stbi_us* samples = stbi_load_16_from_memory(StbFile, static_cast<int>(chunks.stbFileSize), &w,
                                              &hgt, &channels, 4);
  if (!samples || w != width || hgt != height) {
    const char* reason = stbi_failure_reason();
    SetFinding(found, PictureOutcome::kDamaged, "stb_image can't decode it (%s)",
               reason && reason[0] ? reason : "no reason given");
    return false;
  }
  for (std::size_t i = 0; i < std::size_t{4} * width * height; ++i) rgba[i] = To8Bits(samples[i]);
  ArenaUsed = 0;
  return true;
}
