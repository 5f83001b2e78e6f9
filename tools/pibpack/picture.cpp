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

// Colours drawn over everywhere are left out when that makes the depth
// smaller (a look drawn on a full palette shows only its four shades), so
// the pixels are looked at only until more colours show than the next
// smaller depth holds.
struct ColoursShown {
  explicit ColoursShown(std::size_t size) {
    const int whole = DepthFor(size);
    smaller = whole == 1 ? 0 : std::size_t{1} << (whole / 2);
  }
  bool Decided() const { return shown > smaller; }
  void Look(const std::vector<unsigned char>& pixels) {
    unsigned char last = 0;
    for (std::size_t i = 0; i < pixels.size() && !Decided(); ++i) {
      const unsigned char index = pixels[i];
      if ((index != last || i == 0) && !used[index]) {
        used[index] = true;
        ++shown;
      }
      last = index;
    }
  }
  std::size_t smaller, shown = 0;
  bool used[Picture::kMaxColours] = {};
};

static PngPalette PaletteOf(const std::vector<Rgb>& colours, const ColoursShown& seen, int width) {
  PngPalette palette;
  for (std::size_t i = 0; i < colours.size(); ++i)
    if (seen.used[i] || seen.Decided()) {
      palette.map[i] = static_cast<unsigned char>(palette.colours.size());
      palette.moved = palette.moved || palette.map[i] != i;
      const Rgb& c = colours[i];
      palette.colours.push_back({c.r, c.g, c.b});
    }
  palette.depth = DepthFor(palette.colours.size());
  palette.rowBytes = (static_cast<std::size_t>(width) * palette.depth + 7) / 8;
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

static void PackRow(const unsigned char* in, int width, const PngPalette& palette,
                    unsigned char* out) {
  const unsigned char* map = palette.map;
  switch (palette.depth * 2 + palette.moved) {
    case 2:
      return PackRow<1, false>(in, width, map, out);
    case 3:
      return PackRow<1, true>(in, width, map, out);
    case 4:
      return PackRow<2, false>(in, width, map, out);
    case 5:
      return PackRow<2, true>(in, width, map, out);
    case 8:
      return PackRow<4, false>(in, width, map, out);
    case 9:
      return PackRow<4, true>(in, width, map, out);
    case 16:
      return PackRow<8, false>(in, width, map, out);
    default:
      return PackRow<8, true>(in, width, map, out);
  }
}

// The rows of a picture to write, one after another.
class RowSource {
 public:
  virtual ~RowSource() = default;
  /// The palette indexes of the next row, `width` of them; null when it can't be had.
  virtual const unsigned char* Next() = 0;
};

// libpng reports errors by longjmp; keep the frames that set it up free of
// objects with destructors. Each row is packed into `row` as it is written.
static bool WriteRows(std::string* bytes, int width, int height, const PngPalette& palette,
                      RowSource* rows, unsigned char* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, bytes, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, width, height, palette.depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.colours.data(), static_cast<int>(palette.colours.size()));
  // Flat areas of few colours: the rows as they are, quickly compressed, make
  // files a little smaller than 8-bit RGB at libpng's slow default did.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  // Every index has its colour: PaletteOf makes them so.
  png_set_check_for_invalid_index(png, 0);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = rows->Next();
    if (!in) png_error(png, "a band of rows can't be drawn");
    PackRow(in, width, palette, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

namespace {

// The rows of one picture held whole.
class PictureRows : public RowSource {
 public:
  explicit PictureRows(const Picture& picture) : picture_(picture) {}
  const unsigned char* Next() override { return picture_.row(y_++); }

 private:
  const Picture& picture_;
  int y_ = 0;
};

// The rows of bands drawn one at a time, the first one already drawn.
class BandRows : public RowSource {
 public:
  BandRows(Picture first, std::size_t bands, const std::function<Picture(std::size_t)>& draw)
      : band_(std::move(first)), palette_(band_.palette), bands_(bands), draw_(draw) {}
  const unsigned char* Next() override {
    while (y_ == band_.height) {
      if (++k_ == bands_) return nullptr;
      band_ = draw_(k_);
      y_ = 0;
      // Each band's indexes stand for the first one's colours.
      if (band_.width != width() || band_.palette != palette_) return nullptr;
    }
    return band_.row(y_++);
  }
  int width() const { return static_cast<int>(band_.width); }

 private:
  Picture band_;
  const std::vector<Rgb> palette_;
  const std::size_t bands_;
  const std::function<Picture(std::size_t)>& draw_;
  std::size_t k_ = 0;
  int y_ = 0;
};

}  // namespace

bool EncodePng(const Picture& picture, std::string* bytes) {
  bytes->clear();
  if (picture.width <= 0 || picture.height <= 0) return false;
  ColoursShown seen(picture.palette.size());
  seen.Look(picture.pixels);
  const PngPalette palette = PaletteOf(picture.palette, seen, picture.width);
  std::vector<unsigned char> row(palette.rowBytes);
  PictureRows rows(picture);
  return WriteRows(bytes, picture.width, picture.height, palette, &rows, row.data());
}

bool EncodePngBands(int width, int height, std::size_t bands,
                    const std::function<Picture(std::size_t)>& draw, std::string* bytes) {
  bytes->clear();
  if (width <= 0 || height <= 0 || bands == 0) return false;
  Picture first = draw(0);
  if (first.width != width) return false;
  // The colours shown decide the palette before any row is written: when
  // the first band leaves it open, the others are drawn to look, and dropped.
  ColoursShown seen(first.palette.size());
  seen.Look(first.pixels);
  for (std::size_t k = 1; k < bands && !seen.Decided(); ++k) {
    const Picture band = draw(k);
    if (band.palette != first.palette) return false;
    seen.Look(band.pixels);
  }
  const PngPalette palette = PaletteOf(first.palette, seen, width);
  std::vector<unsigned char> row(palette.rowBytes);
  BandRows rows(std::move(first), bands, draw);
  return WriteRows(bytes, width, height, palette, &rows, row.data()) && !rows.Next();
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
