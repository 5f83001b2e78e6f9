// Fuzz target: the picture decoders (PNG and every BMP form) on arbitrary
// bytes, asked for the look's size and the strip's; a PNG also with its
// chunks' CRCs made right, so that changes reach past the checksums. A
// picture that is read has the size asked for and nothing but the four shade
// indexes, and nothing is written past it; one that is not read says why in a
// finished text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/picture.h"
#include "png_forms.h"

// The checks below are the target's own: their branches are no coverage to chase.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

NO_COVERAGE static void Fail(const char* what, WORD width, WORD height) {
  std::fprintf(stderr, "asked for %u x %u: %s\n", width, height, what);
  std::abort();
}

NO_COVERAGE static void Check(const PictureFindings& found, bool read, const BYTE* shades,
                              WORD width, WORD height) {
  if (!std::memchr(found.detail, 0, sizeof found.detail) ||
      !std::memchr(found.form, 0, sizeof found.form))
    Fail("a text of the findings is not finished", width, height);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  for (std::size_t i = pixels; i < kColourPictureRoom; ++i)
    if (shades[i] != 0xEE) Fail("a shade was written past the picture", width, height);
  if (!read) {
    if (found.outcome == PictureOutcome::kRead) Fail("not read, yet told as read", width, height);
    if (!found.detail[0]) Fail("not read, and no reason given", width, height);
    if (found.outcome == PictureOutcome::kWrongSize && found.width == width &&
        found.height == height)
      Fail("told as of the wrong size, and of the size asked for", width, height);
    return;
  }
  if (found.outcome != PictureOutcome::kRead) Fail("read, yet told as not read", width, height);
  if (found.width != width || found.height != height)
    Fail("read with another size than asked for", width, height);
  if (found.offShades > pixels) Fail("more pixels off the shades than pixels", width, height);
  for (std::size_t i = 0; i < pixels; ++i)
    if (shades[i] != 0 && shades[i] != 7 && shades[i] != 8 && shades[i] != 15)
      Fail("a pixel that is no shade index", width, height);
}

// The file with the CRC of each whole chunk after the signature recomputed.
NO_COVERAGE static std::string WithRightCrcs(const std::uint8_t* data, std::size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 8; at + 12 <= file.size();) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(file[at + i]);
    if (length > file.size() - at - 12) break;
    file.replace(at + 8 + length, 4, Be32(Crc32(file.substr(at + 4, 4 + length))));
    at += 12 + length;
  }
  return file;
}

NO_COVERAGE static void Decode(const std::uint8_t* data, std::size_t size) {
  static BYTE shades[kColourPictureRoom];
  const WORD sizes[2][2] = {{72, 8}, {256, 52}};
  for (const auto& s : sizes) {
    std::memset(shades, 0xEE, sizeof shades);
    PictureFindings found;
    const bool read = DecodePicture(data, size, s[0], s[1], shades, &found);
    Check(found, read, shades, s[0], s[1]);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Decode(data, size);
  if (size > 8 && std::memcmp(data, kPngSignature.data(), 8) == 0) {
    const std::string fixed = WithRightCrcs(data, size);
    Decode(reinterpret_cast<const std::uint8_t*>(fixed.data()), fixed.size());
  }
  return 0;
}
