// Pictures read by colour: the file's form told by its first bytes, its
// colours decoded and turned into the four shades.
#include "image/picture.h"

#include <cstdio>
#include <cstring>

#include "image/decode/decoders.h"

unsigned Brightness(BYTE red, BYTE green, BYTE blue) {
  return (299u * red + 587u * green + 114u * blue + 500) / 1000;
}

BYTE ShadeIndex(BYTE red, BYTE green, BYTE blue, BYTE alpha) {
  if (alpha < kOpaqueFrom) return kWhiteIndex;
  const unsigned level = Brightness(red, green, blue);
  if (level < kDarkGreyFrom) return kBlackIndex;
  if (level < kLightGreyFrom) return kDarkGreyIndex;
  if (level < kWhiteFrom) return kLightGreyIndex;
  return kWhiteIndex;
}

// How far a channel may be off a shade's level: 16-bit pixels keep five bits
// of a channel, which puts the level up to 8 off.
constexpr int kShadeSlack = 8;

bool IsShadeColour(BYTE red, BYTE green, BYTE blue, BYTE alpha) {
  if (alpha < kOpaqueFrom) return true;
  static constexpr int kLevels[] = {0, 85, 128, 170, 192, 255};
  for (int level : kLevels) {
    auto near = [level](BYTE value) {
      return value - level <= kShadeSlack && level - value <= kShadeSlack;
    };
    if (near(red) && near(green) && near(blue)) return true;
  }
  return false;
}

namespace {

constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature and the IHDR chunk: what begins every PNG file.
constexpr std::size_t kPngHeaderSize = 8 + 25;

// Other picture formats, named when a designer saved one by mistake.
struct Signature {
  const char* start;
  std::size_t at, length;
  const char* name;
};
const Signature kOtherPictures[] = {
    {"GIF8", 0, 4, "a GIF picture"},       {"\xFF\xD8\xFF", 0, 3, "a JPEG picture"},
    {"II*\0", 0, 4, "a TIFF picture"},     {"MM\0*", 0, 4, "a TIFF picture"},
    {"WEBP", 8, 4, "a WebP picture"},      {"gimp xcf", 0, 8, "a GIMP picture (XCF)"},
    {"8BPS", 0, 4, "a Photoshop picture"}, {"qoif", 0, 4, "a QOI picture"},
    {"\0\0\1\0", 0, 4, "a Windows icon"},
};

bool StartsWith(const BYTE* bytes, std::size_t size, const BYTE* start, std::size_t length,
                std::size_t at = 0) {
  return size >= at + length && std::memcmp(bytes + at, start, length) == 0;
}

// What a file that is no picture piblev reads holds, in a few words.
void DescribeOther(const BYTE* bytes, std::size_t size, PictureFindings* found) {
  for (const Signature& s : kOtherPictures)
    if (StartsWith(bytes, size, reinterpret_cast<const BYTE*>(s.start), s.length, s.at)) {
      SetFinding(found, PictureOutcome::kUnsupported,
                 "%s, which piblev does not read; save it as PNG or as a 24-bit BMP", s.name);
      return;
    }
  // Text: printable characters and line ends; show where it begins.
  std::size_t look = size < 64 ? size : 64, shown = 0;
  bool text = true;
  for (std::size_t i = 0; i < look && text; ++i) {
    const BYTE c = bytes[i];
    text = (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r';
  }
  if (text) {
    while (shown < look && shown < 24 && bytes[shown] >= 0x20 && bytes[shown] < 0x7F) ++shown;
    SetFinding(found, PictureOutcome::kNotAPicture, "text beginning \"%.*s\"",
               static_cast<int>(shown), reinterpret_cast<const char*>(bytes));
    return;
  }
  char hex[3 * 8] = "";
  for (std::size_t i = 0, used = 0; i < size && i < 8; ++i)
    used += std::snprintf(hex + used, sizeof hex - used, "%s%02X", i ? " " : "", bytes[i]);
  SetFinding(found, PictureOutcome::kNotAPicture, "it begins with the bytes %s", hex);
}

// The decoded colours, four bytes a pixel.
BYTE Colours[4 * kColourPictureRoom];

}  // namespace

bool DecodePicture(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* shades,
                   PictureFindings* found) {
  std::memset(found, 0, sizeof *found);
  found->width = found->height = -1;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (!pixels || pixels > kColourPictureRoom) {
    SetFinding(found, PictureOutcome::kUnsupported,
               "piblev reads pictures of 1 to %zu pixels by colour, not of %u x %u",
               kColourPictureRoom, width, height);
    return false;
  }
  bool decoded;
  if (size == 0) {
    SetFinding(found, PictureOutcome::kNotAPicture, "the file is empty");
    return false;
  } else if (StartsWith(bytes, size, kPngSignature, size < 8 ? size : 8)) {
    std::snprintf(found->form, sizeof found->form, "PNG picture");
    if (size < kPngHeaderSize) {
      SetFinding(found, PictureOutcome::kNotAPicture, "a PNG header cut off after %zu byte%s", size,
                 size == 1 ? "" : "s");
      return false;
    }
    decoded = DecodePNG(bytes, size, width, height, Colours, found);
  } else if (bytes[0] == 'B' && (size == 1 || bytes[1] == 'M')) {
    decoded = DecodeBMP(bytes, size, width, height, Colours, found);
  } else {
    DescribeOther(bytes, size, found);
    return false;
  }
  if (!decoded) return false;
  found->outcome = PictureOutcome::kRead;
  for (std::size_t i = 0; i < pixels; ++i) {
    const BYTE* c = Colours + 4 * i;
    shades[i] = ShadeIndex(c[0], c[1], c[2], c[3]);
    found->offShades += !IsShadeColour(c[0], c[1], c[2], c[3]);
  }
  return true;
}
