// The PNG decoder where libpng is not at hand (the Windows cross build):
// stb_image's PNG reader over the file's bytes.
#include <climits>
#include <cstring>

#include "image/decode/decoders.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

bool DecodePNG(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* rgba,
               PictureFindings* found) {
  int w = 0, h = 0, channels = 0;
  const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) {
    SetFinding(found, PictureOutcome::kDamaged, "%s", stbi_failure_reason());
    return false;
  }
  found->width = w;
  found->height = h;
  if (w != width || h != height) {
    SetFinding(found, PictureOutcome::kWrongSize, "%lld x %lld pixels", found->width,
               found->height);
    return false;
  }
  // 16-bit samples come as their top 8 bits, so that a grey keeps its level.
  unsigned char* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, 4);
  if (!pixels) {
    SetFinding(found, PictureOutcome::kDamaged, "%s", stbi_failure_reason());
    return false;
  }
  std::memcpy(rgba, pixels, std::size_t{4} * width * height);
  stbi_image_free(pixels);
  return true;
}
