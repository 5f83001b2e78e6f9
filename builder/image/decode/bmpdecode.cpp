// The BMP decoder: the Windows and OS/2 bitmap forms that tools write, from
// 1 to 32 bits a pixel, run-length coded or not, bytes in, colours out.
#include <cstdio>
#include <cstring>

#include "core/little_endian.h"
#include "image/decode/decoders.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;

// Compression methods of the information header.
enum : DWORD {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,  // Huffman coding in OS/2's header
  kJpeg = 4,       // RLE24 in OS/2's header
  kPng = 5,
  kAlphaBitFields = 6,
};

// The fields of a BMP header that decoding needs.
struct Header {
  DWORD size;         // of the information header: 12 for OS/2's core header
  long long width;    //
  long long height;   // negative when the rows are stored top row first
  DWORD bits;         // per pixel
  DWORD compression;  //
  DWORD coloursUsed;  // entries of the colour table; 0: all that the bits can index
  DWORD masks[4];     // red, green, blue, alpha
  DWORD dataAt;       // file offset of the pixel data
  std::size_t tableAt;
};

// One colour channel of a pixel given by a bit mask.
struct Channel {
  DWORD mask;
  unsigned shift;
  DWORD top;  // the channel's largest value
};

Channel MakeChannel(DWORD mask) {
  Channel c{mask, 0, 0};
  if (!mask) return c;
  while (!(mask >> c.shift & 1)) ++c.shift;
  c.top = mask >> c.shift;
  return c;
}

// A channel's value scaled to 0-255.
BYTE Scale(DWORD pixel, const Channel& c) {
  if (!c.top) return 0;
  const unsigned long long value = (pixel & c.mask) >> c.shift;
  return static_cast<BYTE>((value * 255 + c.top / 2) / c.top);
}

bool KnownHeaderSize(DWORD size) {
  switch (size) {
    case 12:   // OS/2 1.x and Windows 2: BITMAPCOREHEADER
    case 16:   // OS/2 2.x, cut to its first fields
    case 40:   // BITMAPINFOHEADER
    case 52:   // with the colour masks
    case 56:   // with the alpha mask too
    case 64:   // OS/2 2.x
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      return true;
    default:
      return false;
  }
}

bool Os2Header(DWORD size) { return size == 16 || size == 64; }

// Reads the headers; false (with the finding set) when they can't be used.
bool ReadHeader(const BYTE* bytes, std::size_t size, Header* h, PictureFindings* found) {
  if (size < kFileHeaderSize + 4) {
    SetFinding(found, PictureOutcome::kNotAPicture, "a BMP header cut off after %zu byte%s", size,
               size == 1 ? "" : "s");
    return false;
  }
  h->size = ReadLE32(bytes + 14);
  h->dataAt = ReadLE32(bytes + 10);
  if (!KnownHeaderSize(h->size)) {
    SetFinding(found, PictureOutcome::kUnsupported,
               "a BMP picture with a header of %u bytes, which piblev does not know",
               static_cast<unsigned>(h->size));
    return false;
  }
  const std::size_t headerEnd = kFileHeaderSize + h->size;
  if (size < headerEnd) {
    SetFinding(found, PictureOutcome::kNotAPicture,
               "a BMP header cut off after %zu of its %zu bytes", size, headerEnd);
    return false;
  }
  const BYTE* info = bytes + kFileHeaderSize;
  if (h->size == 12) {
    h->width = ReadLE16(info + 4);
    h->height = ReadLE16(info + 6);
    h->bits = ReadLE16(info + 10);
  } else {
    h->width = static_cast<std::int32_t>(ReadLE32(info + 4));
    h->height = static_cast<std::int32_t>(ReadLE32(info + 8));
    h->bits = ReadLE16(info + 14);
    h->compression = h->size >= 20 ? ReadLE32(info + 16) : kRgb;
    h->coloursUsed = h->size >= 36 ? ReadLE32(info + 32) : 0;
  }
  h->tableAt = headerEnd;
  std::snprintf(found->form, sizeof found->form, "%u-bit BMP picture",
                static_cast<unsigned>(h->bits));

  const bool os2 = Os2Header(h->size);
  const char* unsupported = nullptr;
  switch (h->compression) {
    case kRgb:
    case kRle8:
    case kRle4:
    case kAlphaBitFields:
      break;
    case kBitFields:
      if (os2) unsupported = "Huffman";
      break;
    case kJpeg:
      unsupported = os2 ? "RLE24" : "JPEG";
      break;
    case kPng:
      unsupported = "PNG";
      break;
    default:
      SetFinding(found, PictureOutcome::kUnsupported,
                 "a BMP picture compressed by method %u, which piblev does not read",
                 static_cast<unsigned>(h->compression));
      return false;
  }
  if (unsupported) {
    SetFinding(found, PictureOutcome::kUnsupported,
               "a BMP picture with %s compression, which piblev does not read", unsupported);
    return false;
  }
  const DWORD b = h->bits;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) {
    SetFinding(found, PictureOutcome::kDamaged, "%u bits per pixel", static_cast<unsigned>(b));
    return false;
  }
  if ((h->compression == kRle8 && b != 8) || (h->compression == kRle4 && b != 4)) {
    SetFinding(found, PictureOutcome::kDamaged, "RLE%d compression at %u bits per pixel",
               h->compression == kRle8 ? 8 : 4, static_cast<unsigned>(b));
    return false;
  }
  const bool fields = h->compression == kBitFields || h->compression == kAlphaBitFields;
  if (fields && b != 16 && b != 32) {
    SetFinding(found, PictureOutcome::kDamaged, "bit-field masks at %u bits per pixel",
               static_cast<unsigned>(b));
    return false;
  }

  // The colour masks: in the header from its 52-byte form on, else right
  // behind a 40-byte header; without bit fields the fixed ones of the depth.
  if (fields) {
    const bool alpha = h->size == 40 ? h->compression == kAlphaBitFields : h->size >= 56;
    const int count = alpha ? 4 : 3;
    const std::size_t at = kFileHeaderSize + 40;
    if (h->size == 40) {
      h->tableAt += 4 * count;
      if (size < h->tableAt) {
        SetFinding(found, PictureOutcome::kNotAPicture,
                   "a BMP header cut off after %zu of its %zu bytes", size, h->tableAt);
        return false;
      }
    }
    for (int i = 0; i < count; ++i) h->masks[i] = ReadLE32(bytes + at + 4 * i);
  } else if (b == 16) {
    h->masks[0] = 0x7C00, h->masks[1] = 0x03E0, h->masks[2] = 0x001F;
  } else if (b == 24) {
    h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF;
  } else if (b == 32) {
    // The top byte is alpha only where a picture uses it (see DecodeBMP).
    h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF, h->masks[3] = 0xFF000000;
  }
  return true;
}

// The colour table: 3 bytes an entry in the core header, else 4; blue first.
// Entries the file does not give, and indexes past them, are black.
bool ReadTable(const BYTE* bytes, std::size_t size, const Header& h, BYTE (*table)[3],
               PictureFindings* found) {
  const std::size_t entry = h.size == 12 ? 3 : 4;
  std::size_t count = std::size_t{1} << h.bits;
  if (h.coloursUsed && h.coloursUsed < count) count = h.coloursUsed;
  // The table ends where the pixel data begins, or with the file.
  std::size_t end = h.dataAt >= h.tableAt && h.dataAt < size ? h.dataAt : size;
  std::size_t room = end > h.tableAt ? (end - h.tableAt) / entry : 0;
  if (count > room) count = room;
  if (!count) {
    SetFinding(found, PictureOutcome::kDamaged, "it has no colour table");
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* colour = bytes + h.tableAt + entry * i;
    table[i][0] = colour[2];
    table[i][1] = colour[1];
    table[i][2] = colour[0];
  }
  return true;
}

// Where the decoded colours go: picture rows counted as the file stores them.
struct Canvas {
  BYTE* rgba;
  long long width, height;
  bool topDown;
  BYTE* At(long long x, long long row) const {
    long long y = topDown ? row : height - 1 - row;
    return rgba + 4 * (y * width + x);
  }
  void Put(long long x, long long row, const BYTE* colour, BYTE alpha = 255) const {
    if (x >= width || row >= height) return;
    BYTE* p = At(x, row);
    p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = alpha;
  }
};

// Run-length coded pixels: pairs of a count and a colour, or of 0 and an
// escape (end of row, end of picture, a jump, a run of plain pixels).
// Pixels that the runs pass over stay transparent, so they are white.
bool DecodeRle(const BYTE* bytes, std::size_t size, const Header& h, const BYTE (*table)[3],
               const Canvas& canvas, PictureFindings* found) {
  const bool four = h.compression == kRle4;
  std::memset(canvas.rgba, 0, static_cast<std::size_t>(4 * canvas.width * canvas.height));
  std::size_t at = h.dataAt;
  long long x = 0, row = 0;
  auto index = [four](const BYTE* data, int i) -> BYTE {
    if (!four) return data[i];
    BYTE pair = data[i / 2];
    return i % 2 ? pair & 15 : pair >> 4;
  };
  while (row < canvas.height) {
    if (at + 2 > size) {
      SetFinding(found, PictureOutcome::kDamaged,
                 "its RLE%d data ends before the mark of the picture's end", four ? 4 : 8);
      return false;
    }
    const BYTE count = bytes[at], value = bytes[at + 1];
    at += 2;
    if (count) {
      for (int i = 0; i < count; ++i, ++x)
        canvas.Put(x, row, table[index(&value, four ? i % 2 : 0)]);
      continue;
    }
    if (value == 0) {  // end of the row
      x = 0;
      ++row;
    } else if (value == 1) {  // end of the picture
      return true;
    } else if (value == 2) {        // a jump right and up
      if (at + 2 > size) continue;  // reported as the data's end above
      x += bytes[at];
      row += bytes[at + 1];
      at += 2;
    } else {  // `value` pixels as they are, padded to a whole 16-bit word
      const std::size_t used = four ? (value + 1u) / 2 : value;
      if (at + used > size) {
        at = size;
        continue;
      }
      for (int i = 0; i < value; ++i, ++x) canvas.Put(x, row, table[index(bytes + at, i)]);
      at += (used + 1) & ~std::size_t{1};
    }
  }
  return true;
}

}  // namespace

bool DecodeBMP(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* rgba,
               PictureFindings* found) {
  Header h{};
  if (!ReadHeader(bytes, size, &h, found)) return false;
  found->width = h.width;
  found->height = h.height < 0 ? -h.height : h.height;
  if (h.width <= 0 || h.height == 0) {
    SetFinding(found, PictureOutcome::kDamaged, "its size is %lld x %lld pixels", h.width,
               h.height);
    return false;
  }
  if (h.width != width || found->height != height) {
    SetFinding(found, PictureOutcome::kWrongSize, "%lld x %lld pixels", found->width,
               found->height);
    return false;
  }
  if (h.dataAt >= size) {
    SetFinding(found, PictureOutcome::kDamaged,
               "its pixel data would begin at byte %u, but the file ends after %zu bytes",
               static_cast<unsigned>(h.dataAt), size);
    return false;
  }
  static BYTE table[256][3];
  std::memset(table, 0, sizeof table);
  if (h.bits <= 8 && !ReadTable(bytes, size, h, table, found)) return false;
  const Canvas canvas{rgba, width, height, h.height < 0};
  if (h.compression == kRle8 || h.compression == kRle4)
    return DecodeRle(bytes, size, h, table, canvas, found);

  // Rows padded to whole 32-bit words; the last row needs no padding.
  const std::size_t rowBits = static_cast<std::size_t>(width) * h.bits;
  const std::size_t stride = (rowBits + 31) / 32 * 4;
  const std::size_t needed = stride * (height - 1) + (rowBits + 7) / 8;
  if (size - h.dataAt < needed) {
    SetFinding(found, PictureOutcome::kDamaged, "its pixel data ends after %zu of its %zu bytes",
               size - h.dataAt, needed);
    return false;
  }
  Channel channels[4];
  for (int i = 0; i < 4; ++i) channels[i] = MakeChannel(h.masks[i]);
  bool anyAlpha = false;
  for (long long row = 0; row < height; ++row) {
    const BYTE* data = bytes + h.dataAt + row * stride;
    for (long long x = 0; x < width; ++x) {
      if (h.bits <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * h.bits;
        const unsigned index = data[bit / 8] >> (8 - h.bits - bit % 8) & ((1u << h.bits) - 1);
        canvas.Put(x, row, table[index]);
        continue;
      }
      DWORD pixel;
      if (h.bits == 24) {
        const BYTE* p = data + 3 * x;
        pixel = ReadLE16(p) | static_cast<DWORD>(p[2]) << 16;
      } else {
        pixel = h.bits == 16 ? ReadLE16(data + 2 * x) : ReadLE32(data + 4 * x);
      }
      const BYTE colour[3] = {Scale(pixel, channels[0]), Scale(pixel, channels[1]),
                              Scale(pixel, channels[2])};
      const BYTE alpha = channels[3].mask ? Scale(pixel, channels[3]) : 255;
      anyAlpha |= alpha != 0;
      canvas.Put(x, row, colour, alpha);
    }
  }
  // An alpha channel that is 0 all over was never meant: writers fill the
  // spare byte of 32-bit pixels with 0, and a level can't be all transparent.
  if (channels[3].mask && !anyAlpha)
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
      rgba[4 * i + 3] = 255;
  return true;
}
