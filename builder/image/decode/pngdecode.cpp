// The PNG decoder: libpng's simplified reading API over the file's bytes.
// libpng is loaded when the first PNG picture is read, so that a build of
// BMP pictures loads no library besides the C library. (pngdecode-stb.cpp
// is the decoder where there is no libpng.)
#include <dlfcn.h>
#include <png.h>

#include <cstring>

#include "image/decode/decoders.h"

namespace {

constexpr char kLibpng[] = "libpng16.so.16";

struct PngFunctions {
  decltype(&png_image_begin_read_from_memory) beginRead;
  decltype(&png_image_finish_read) finishRead;
  decltype(&png_image_free) free;
};
PngFunctions Png;

// Finds libpng and its functions; null, or what went wrong.
const char* LoadPng() {
  static bool loaded;
  static char failure[200];
  if (loaded) return nullptr;
  if (failure[0]) return failure;
  void* library = dlopen(kLibpng, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::snprintf(failure, sizeof failure, "%s", dlerror());
    return failure;
  }
  Png.beginRead =
      reinterpret_cast<decltype(Png.beginRead)>(dlsym(library, "png_image_begin_read_from_memory"));
  Png.finishRead =
      reinterpret_cast<decltype(Png.finishRead)>(dlsym(library, "png_image_finish_read"));
  Png.free = reinterpret_cast<decltype(Png.free)>(dlsym(library, "png_image_free"));
  if (!Png.beginRead || !Png.finishRead || !Png.free) {
    std::snprintf(failure, sizeof failure, "%s lacks the simplified reading functions", kLibpng);
    return failure;
  }
  loaded = true;
  return nullptr;
}

}  // namespace

bool DecodePNG(const BYTE* bytes, std::size_t size, WORD width, WORD height, BYTE* rgba,
               PictureFindings* found) {
  if (const char* failure = LoadPng()) {
    SetFinding(found, PictureOutcome::kUnsupported,
               "a PNG picture, which piblev reads with libpng, and libpng can't be loaded (%s); "
               "save it as a 24-bit BMP",
               failure);
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!Png.beginRead(&image, bytes, size)) {
    SetFinding(found, PictureOutcome::kDamaged, "%s", image.message);
    Png.free(&image);
    return false;
  }
  found->width = image.width;
  found->height = image.height;
  if (image.width != width || image.height != height) {
    Png.free(&image);
    SetFinding(found, PictureOutcome::kWrongSize, "%lld x %lld pixels", found->width,
               found->height);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  // 16-bit samples without gamma information are taken as the 8-bit ones
  // are, not as linear light, so that a grey keeps its level.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  if (!Png.finishRead(&image, nullptr, rgba, 0, nullptr)) {
    SetFinding(found, PictureOutcome::kDamaged, "%s", image.message);
    Png.free(&image);
    return false;
  }
  return true;
}
