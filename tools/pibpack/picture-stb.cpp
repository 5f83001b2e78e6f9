// Pictures as 8-bit RGB PNG files through stb's image writer and reader, for
// targets without libpng (the Windows cross build): the same pixels as the
// libpng form's palette files, in other files (stb writes no palettes).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "picture.h"
#include "writefiles.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

// Encoding turns each palette index into three RGB bytes, and stb hands the finished file to a
// callback that appends it to the caller's string. Banded drawing joins its bands into one picture
// and takes the same path. Writing to disk encodes in memory first, so a failed encode leaves the
// path untouched. Reading goes the other way: stb decodes to RGB and FromRgb rebuilds a palette
// and indexes.
static void AppendBytes(void* context, void* data, int length) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<std::size_t>(length));
}

bool EncodePng(const Picture& picture, std::string* bytes) {
  // Flat areas of few colours: the rows as they are, and the shortest search.
  static const bool fast = [] {
    // These are stb's global settings, and a static's initialiser runs once even when several
    // threads encode at the same time. Filter 0 leaves the rows unfiltered.
    stbi_write_force_png_filter = 0;
    stbi_write_png_compression_level = 5;
    return true;
  }();
  (void)fast;
  bytes->clear();
  if (picture.width <= 0 || picture.height <= 0) return false;
  std::vector<unsigned char> rgb(picture.pixels.size() * 3);
  unsigned char* out = rgb.data();
  for (unsigned char index : picture.pixels) {
    const Rgb& c = picture.palette[index];
    *out++ = c.r;
    *out++ = c.g;
    *out++ = c.b;
  }
  return stbi_write_png_to_func(AppendBytes, bytes, picture.width, picture.height, 3, rgb.data(),
                                picture.width * 3) != 0;
}

bool EncodePngBands(int width, int height, std::size_t bands,
                    const std::function<Picture(std::size_t)>& draw, std::string* bytes) {
  bytes->clear();
  if (width <= 0 || height <= 0 || bands == 0) return false;
  // stb writes a whole picture only.
  Picture whole;
  for (std::size_t k = 0; k < bands; ++k) {
    const Picture band = draw(k);
    // The indexes are copied as they are, so a later band must have the same colours in the same
    // order. The first band has nothing to match yet.
    if (band.width != width || (k && band.palette != whole.palette)) return false;
    // This starts with no rows; the height grows with each band, so bands of 128, 128 and 44 rows
    // pass only for a height of 300.
    if (!k) whole = Picture(width, 0, band.palette[0]);
    whole.palette = band.palette;
    whole.pixels.insert(whole.pixels.end(), band.pixels.begin(), band.pixels.end());
    whole.height += band.height;
  }
  return whole.height == height && EncodePng(whole, bytes);
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  std::string bytes;
  if (!EncodePng(picture, &bytes)) {
    *error = path + ": the picture can't be made into a PNG file";
    return false;
  }
  return WriteFileSafely(path, bytes, error);
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  int width = 0, height = 0, channels = 0;
  // The 3 asks for RGB whatever the file holds; `channels` gets the file's own count and is not
  // used.
  unsigned char* pixels = stbi_load_from_file(file, &width, &height, &channels, 3);
  std::fclose(file);
  if (!pixels || width <= 0 || height <= 0) {
    stbi_image_free(pixels);
    *error = path + ": not a PNG file of at most 256 colours that can be read";
    return false;
  }
  // FromRgb stores indexes of its own, so the decoded pixels can be freed afterwards. On a 257th
  // colour it returns false with *picture already overwritten.
  const bool few = FromRgb(pixels, width, height, picture);
  if (!few) *error = path + ": not a PNG file of at most 256 colours that can be read";
  stbi_image_free(pixels);
  return few;
}
