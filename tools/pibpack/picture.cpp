// Pictures in memory, and writing and reading them as 8-bit RGB PNG files.
#include "picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "writefiles.h"

// Converts pictures to PNG bytes and back through libpng. EncodePng collects row pointers and
// WriteRows feeds them to libpng, whose output AppendBytes gathers in a string that WritePng then
// stores. ReadPng opens and closes the file around ReadRows, which turns the file's pixel format
// into plain RGB. A libpng error jumps back into WriteRows or ReadRows, which frees the libpng
// structures and returns false.
static void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// A string needs no flushing, but with a null pointer libpng may fall back on its default, which
// treats the I/O pointer as a FILE.
static void FlushNothing(png_structp) {}

// libpng reports errors by longjmp; keep the frames that set it up free of
// objects with destructors.
static bool WriteRows(std::string* bytes, const Picture& picture, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error in the calls below comes back here with a non-zero value. When `info` is null,
  // setjmp isn't reached and only `png` is destroyed.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, bytes, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodePng(const Picture& picture, std::string* bytes) {
  std::vector<png_bytep> rows(picture.height);
  // The rows point into the picture's own pixels, so it must stay unchanged until WriteRows
  // returns. The const_cast only suits libpng's pointer type; writing doesn't alter the rows.
  for (int y = 0; y < picture.height; ++y)
    rows[y] = const_cast<png_bytep>(reinterpret_cast<const unsigned char*>(&picture.at(0, y)));
  static_assert(sizeof(Rgb) == 3);
  bytes->clear();
  return WriteRows(bytes, picture, rows);
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  std::string bytes;
  if (!EncodePng(picture, &bytes)) {
    *error = path + ": the picture can't be made into a PNG file";
    return false;
  }
  return WriteFileSafely(path, bytes, error);
}

static bool ReadRows(std::FILE* file, Picture* picture) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Palette and low-bit grey images become 8-bit samples here, and transparency becomes an alpha
  // channel, which the strip below removes again.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  // Gives 7 for an Adam7 image and 1 otherwise. It has to come before the info update, like the
  // other conversions.
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  int width = static_cast<int>(png_get_image_width(png, info));
  int height = static_cast<int>(png_get_image_height(png, info));
  // After the update this is the converted row size: 10 pixels must give 30 bytes, or png_read_row
  // wouldn't match a row of Rgb.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Sized before any libpng call that can jump back here.
  picture->width = width;
  picture->height = height;
  picture->pixels.assign(static_cast<std::size_t>(width) * height, Rgb{0, 0, 0});
  // Each pass of an interlaced image fills in more pixels of the same rows, so their contents must
  // survive between passes.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y)
      png_read_row(png, reinterpret_cast<unsigned char*>(&picture->at(0, y)), nullptr);
  // An error behind the last row still makes the read fail, although the picture is already
  // filled.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Errors jump no further than ReadRows, so the file is closed on either outcome. After a failure
  // the picture may be resized or partly filled.
  bool read = ReadRows(file, picture);
  std::fclose(file);
  if (!read) *error = path + ": not a PNG file that can be read";
  return read;
}
