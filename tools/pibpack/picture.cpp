// Pictures of few colours as palette PNG files through libpng, and reading PNG files.
#include "picture.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "writefiles.h"

static void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

static void FlushNothing(png_structp) {}

// How a picture's indexes become a PNG file's: the colours it shows, the
// smallest bit depth that holds them, and each index's new one when some
// colours are left out.
struct PngPalette {
  std::vector<png_color> colours;
  int depth = 8;
  std::size_t rowBytes = 0;
  unsigned char map[Picture::kMaxColours] = {};
  bool moved = false;  // an index other than its own
};

static int DepthFor(std::size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

static PngPalette PaletteOf(const Picture& picture) {
  // Colours drawn over everywhere are left out when that makes the depth
  // smaller (a look drawn on a full palette shows only its four shades), so
  // the pixels are looked at only until more colours show than the next
  // smaller depth holds.
  const std::size_t size = picture.palette.size();
  const int whole = DepthFor(size);
  const std::size_t smaller = whole == 1 ? 0 : std::size_t{1} << (whole / 2);
  bool used[Picture::kMaxColours] = {};
  std::size_t shown = 0;
  unsigned char last = 0;
  for (std::size_t i = 0; i < picture.pixels.size() && shown <= smaller; ++i) {
    const unsigned char index = picture.pixels[i];
    if ((index != last || i == 0) && !used[index]) {
      used[index] = true;
      ++shown;
    }
    last = index;
  }
  PngPalette palette;
  for (std::size_t i = 0; i < size; ++i)
    if (used[i] || shown > smaller) {
      palette.map[i] = static_cast<unsigned char>(palette.colours.size());
      palette.moved = palette.moved || palette.map[i] != i;
      const Rgb& c = picture.palette[i];
      palette.colours.push_back({c.r, c.g, c.b});
    }
  palette.depth = DepthFor(palette.colours.size());
  palette.rowBytes = (static_cast<std::size_t>(picture.width) * palette.depth + 7) / 8;
  return palette;
}

// The leftmost pixel in the highest bits; the last byte filled with zeros.
template <int Depth, bool Mapped>
static void PackRow(const unsigned char* in, int width, const unsigned char* map,
                    unsigned char* out) {
  constexpr int kPerByte = 8 / Depth;
  auto at = [map](unsigned char index) { return Mapped ? map[index] : index; };
  int x = 0;
  for (; x + kPerByte <= width; x += kPerByte) {
    unsigned byte = 0;
    for (int i = 0; i < kPerByte; ++i) byte = byte << Depth | at(in[x + i]);
    *out++ = static_cast<unsigned char>(byte);
  }
  if (x < width) {
    unsigned byte = 0;
    for (int i = 0; i < kPerByte; ++i) byte = byte << Depth | (x + i < width ? at(in[x + i]) : 0);
    *out = static_cast<unsigned char>(byte);
  }
}

static void PackRow(const Picture& picture, int y, const PngPalette& palette, unsigned char* out) {
  const unsigned char* in = picture.row(y);
  const unsigned char* map = palette.map;
  switch (palette.depth * 2 + palette.moved) {
    case 2:
      return PackRow<1, false>(in, picture.width, map, out);
    case 3:
      return PackRow<1, true>(in, picture.width, map, out);
    case 4:
      return PackRow<2, false>(in, picture.width, map, out);
    case 5:
      return PackRow<2, true>(in, picture.width, map, out);
    case 8:
      return PackRow<4, false>(in, picture.width, map, out);
    case 9:
      return PackRow<4, true>(in, picture.width, map, out);
    case 16:
      return PackRow<8, false>(in, picture.width, map, out);
    default:
      return PackRow<8, true>(in, picture.width, map, out);
  }
}

// libpng reports errors by longjmp; keep the frames that set it up free of
// objects with destructors. Each row is packed into `row` as it is written.
static bool WriteRows(std::string* bytes, const Picture& picture, const PngPalette& palette,
                      unsigned char* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, bytes, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, picture.width, picture.height, palette.depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.colours.data(), static_cast<int>(palette.colours.size()));
  // Flat areas of few colours: the rows as they are, quickly compressed, make
  // files a little smaller than 8-bit RGB at libpng's slow default did.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  // Every index has its colour: PaletteOf makes them so.
  png_set_check_for_invalid_index(png, 0);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    PackRow(picture, y, palette, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodePng(const Picture& picture, std::string* bytes) {
  bytes->clear();
  if (picture.width <= 0 || picture.height <= 0) return false;
  const PngPalette palette = PaletteOf(picture);
  std::vector<unsigned char> row(palette.rowBytes);
  return WriteRows(bytes, picture, palette, row.data());
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  std::string bytes;
  if (!EncodePng(picture, &bytes)) {
    *error = path + ": the picture can't be made into a PNG file";
    return false;
  }
  return WriteFileSafely(path, bytes, error);
}

// Reads the file's pixels as 8-bit RGB into *rgb, sized before any libpng
// call that can jump back here.
static bool ReadRows(std::FILE* file, std::vector<unsigned char>* rgb, int* width, int* height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = static_cast<int>(png_get_image_width(png, info));
  *height = static_cast<int>(png_get_image_height(png, info));
  const std::size_t rowBytes = static_cast<std::size_t>(*width) * 3;
  if (png_get_rowbytes(png, info) != rowBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  rgb->assign(rowBytes * *height, 0);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < *height; ++y) png_read_row(png, &(*rgb)[y * rowBytes], nullptr);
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
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
  bool read = ReadRows(file, &rgb, &width, &height) && width > 0 && height > 0 &&
              FromRgb(rgb.data(), width, height, picture);
  std::fclose(file);
  if (!read) *error = path + ": not a PNG file of at most 256 colours that can be read";
  return read;
}
