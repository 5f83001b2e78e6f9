// Pictures of few colours as palette PNG files, written a row at a time
// through zlib's deflate on every platform, and reading PNG files.
#include "picture.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "writefiles.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

// How a picture's indexes become a PNG file's: the colours it shows, the
// smallest bit depth that holds them, and each index's new one when some
// colours are left out.
struct PngPalette {
  std::vector<Rgb> colours;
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
      palette.colours.push_back(colours[i]);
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

// A PNG file's bytes as they are made: the header and palette, then the
// rows, each after its filter byte (none: flat areas of few colours need
// none), through deflate at its fastest level into chunks of image data.
class PngWriter {
 public:
  explicit PngWriter(std::string* bytes) : bytes_(bytes) {}
  ~PngWriter() {
    if (open_) deflateEnd(&zlib_);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  bool Start(int width, int height, const PngPalette& palette) {
    bytes_->assign("\x89PNG\r\n\x1a\n", 8);
    unsigned char header[13];
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = static_cast<unsigned char>(palette.depth);
    header[9] = 3;                             // palette
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    Chunk("IHDR", header, sizeof header);
    std::vector<unsigned char> colours;
    for (const Rgb& c : palette.colours) colours.insert(colours.end(), {c.r, c.g, c.b});
    Chunk("PLTE", colours.data(), colours.size());
    // A small picture's data fits a smaller window, which its decoder then
    // needs no more room for.
    const std::size_t data = (palette.rowBytes + 1) * static_cast<std::size_t>(height);
    int windowBits = 15;
    while (windowBits > 9 && data + 262 <= std::size_t{1} << (windowBits - 1)) --windowBits;
    open_ = deflateInit2(&zlib_, 1, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    row_.resize(palette.rowBytes + 1);
    return open_;
  }
  /// Room for the packed pixels of the next row.
  unsigned char* Row() { return row_.data() + 1; }
  bool WriteRow() { return Deflate(row_.data(), row_.size(), Z_NO_FLUSH); }
  bool Finish() {
    if (!Deflate(nullptr, 0, Z_FINISH)) return false;
    if (zlib_.avail_out != sizeof out_) Chunk("IDAT", out_, sizeof out_ - zlib_.avail_out);
    Chunk("IEND", nullptr, 0);
    return true;
  }

 private:
  static void Put32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  }
  void Chunk(const char* type, const unsigned char* data, std::size_t size) {
    unsigned char word[4];
    Put32(word, static_cast<std::uint32_t>(size));
    bytes_->append(reinterpret_cast<const char*>(word), 4);
    bytes_->append(type, 4);
    if (size) bytes_->append(reinterpret_cast<const char*>(data), size);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    Put32(word, static_cast<std::uint32_t>(crc));
    bytes_->append(reinterpret_cast<const char*>(word), 4);
  }
  // Each time the output room fills, it becomes a chunk of image data.
  bool Deflate(const unsigned char* in, std::size_t size, int flush) {
    zlib_.next_in = const_cast<Bytef*>(in);
    zlib_.avail_in = static_cast<uInt>(size);
    do {
      if (zlib_.avail_out == 0) {
        if (zlib_.next_out) Chunk("IDAT", out_, sizeof out_);
        zlib_.next_out = out_;
        zlib_.avail_out = sizeof out_;
      }
      const int status = deflate(&zlib_, flush);
      if (status == Z_STREAM_END) return true;
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
    } while (zlib_.avail_in != 0 || zlib_.avail_out == 0 || flush == Z_FINISH);
    return true;
  }

  std::string* bytes_;
  z_stream zlib_{};
  bool open_ = false;
  std::vector<unsigned char> row_;
  unsigned char out_[8192];
};

// The rows of a picture to write, one after another.
class RowSource {
 public:
  virtual ~RowSource() = default;
  /// The palette indexes of the next row, `width` of them; null when it can't be had.
  virtual const unsigned char* Next() = 0;
};

static bool WriteRows(std::string* bytes, int width, int height, const PngPalette& palette,
                      RowSource* rows) {
  PngWriter png(bytes);
  if (!png.Start(width, height, palette)) return false;
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = rows->Next();
    if (!in) return false;
    PackRow(in, width, palette, png.Row());
    if (!png.WriteRow()) return false;
  }
  return png.Finish();
}

namespace {

// The rows of one picture held whole.
class PictureRows : public RowSource {
 public:
  explicit PictureRows(const Picture& picture) : picture_(picture) {}
  const unsigned char* Next() override { return picture_.row(picture_.top + y_++); }

 private:
  const Picture& picture_;
  int y_ = 0;
};

// The rows of bands drawn one at a time, the first ones already drawn.
class BandRows : public RowSource {
 public:
  BandRows(std::vector<Picture> drawn, std::size_t bands,
           const std::function<Picture(std::size_t)>& draw)
      : drawn_(std::move(drawn)),
        palette_(drawn_[0].palette),
        width_(drawn_[0].width),
        bands_(bands),
        draw_(draw) {}
  const unsigned char* Next() override {
    while (y_ == band_.height) {
      if (k_ == bands_) return nullptr;
      if (k_ < drawn_.size()) {
        band_ = std::move(drawn_[k_]);
        std::vector<unsigned char>().swap(drawn_[k_].pixels);
      } else {
        band_ = draw_(k_);
      }
      ++k_;
      y_ = 0;
      // Each band's indexes stand for the first one's colours.
      if (band_.width != width_ || band_.palette != palette_) return nullptr;
    }
    return band_.row(band_.top + y_++);
  }

 private:
  std::vector<Picture> drawn_;
  Picture band_;
  const std::vector<Rgb> palette_;
  const int width_;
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
  PictureRows rows(picture);
  return WriteRows(bytes, picture.width, picture.height, palette, &rows);
}

bool EncodePngBands(int width, int height, std::size_t bands,
                    const std::function<Picture(std::size_t)>& draw, std::string* bytes) {
  bytes->clear();
  if (width <= 0 || height <= 0 || bands == 0) return false;
  std::vector<Picture> drawn;
  drawn.push_back(draw(0));
  if (drawn[0].width != width) return false;
  // The colours shown decide the palette before any row is written. When
  // the first band leaves it open, the next are drawn to look: the first
  // kKept of them are kept to be written, the others dropped and drawn
  // again, so that a picture of few colours is never held whole.
  constexpr std::size_t kKept = 2;
  ColoursShown seen(drawn[0].palette.size());
  seen.Look(drawn[0].pixels);
  for (std::size_t k = 1; k < bands && !seen.Decided(); ++k) {
    Picture band = draw(k);
    if (band.palette != drawn[0].palette) return false;
    seen.Look(band.pixels);
    if (k < kKept) drawn.push_back(std::move(band));
  }
  const PngPalette palette = PaletteOf(drawn[0].palette, seen, width);
  BandRows rows(std::move(drawn), bands, draw);
  return WriteRows(bytes, width, height, palette, &rows) && !rows.Next();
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
  unsigned char* rgb = stbi_load_from_file(file, &width, &height, &channels, 3);
  std::fclose(file);
  const bool read = rgb && width > 0 && height > 0 && FromRgb(rgb, width, height, picture);
  stbi_image_free(rgb);
  if (!read) *error = path + ": not a PNG file of at most 256 colours that can be read";
  return read;
}
