// Pictures of few colours in memory, and writing them as PNG files and reading them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

/// A picture of `width` x `height` pixels, row after row, each pixel an index
/// into the palette: the colours in the order they were first drawn, at most
/// kMaxColours of them. The sheets use a dozen, drawn a rectangle at a time.
struct Picture {
  static constexpr std::size_t kMaxColours = 256;
  int width = 0, height = 0;
  /// The row of a taller picture that is this one's first, when it is a band
  /// of rows of it: positions are the taller picture's, and drawing outside
  /// the band is left out, so that each band is drawn apart.
  int top = 0;
  std::vector<Rgb> palette;
  std::vector<unsigned char> pixels;
  std::size_t hint = 0;  ///< the index Colour found last: drawing asks for one colour many times
  Picture() = default;
  Picture(int w, int h, Rgb fill)
      : width(w), height(h), palette{fill}, pixels(std::size_t(w) * h, 0) {}
  /// Rows `top` to `top + h` of a taller picture.
  Picture(int w, int top, int h, Rgb fill) : Picture(w, h, fill) { this->top = top; }
  int bottom() const { return top + height; }
  Rgb at(int x, int y) const { return palette[row(y)[x]]; }
  unsigned char* row(int y) { return &pixels[std::size_t(y - top) * width]; }
  const unsigned char* row(int y) const { return &pixels[std::size_t(y - top) * width]; }
  /// The palette index of `c`, added when new. A 257th colour is a fault of
  /// the drawing: it stops the program rather than show wrong colours.
  unsigned char Colour(Rgb c) {
    if (hint < palette.size() && palette[hint] == c) return static_cast<unsigned char>(hint);
    for (hint = 0; hint < palette.size(); ++hint)
      if (palette[hint] == c) return static_cast<unsigned char>(hint);
    if (palette.size() == kMaxColours) std::abort();
    palette.push_back(c);
    return static_cast<unsigned char>(hint);
  }
  /// Sets a pixel, ignoring positions outside the picture.
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= top && x < width && y < bottom()) row(y)[x] = Colour(c);
  }
  /// Fills the part of a `w` x `h` rectangle at (x, y) that lies on the picture.
  void Fill(int x, int y, int w, int h, Rgb c) {
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width);
    const int y0 = std::max(y, top), y1 = std::min(y + h, bottom());
    if (x0 >= x1 || y0 >= y1) return;
    const unsigned char index = Colour(c);
    for (int j = y0; j < y1; ++j) std::memset(row(j) + x0, index, x1 - x0);
  }
  /// Copies `from` (or the band of it that it is) with its top-left pixel at
  /// (left, at), the part that lies on the picture.
  void Put(const Picture& from, int left, int at) {
    const int x0 = std::max(left, 0), x1 = std::min(left + from.width, width);
    const int y0 = std::max(at + from.top, top), y1 = std::min(at + from.bottom(), bottom());
    if (x0 >= x1 || y0 >= y1) return;
    if (std::equal(from.palette.begin(), from.palette.end(), palette.begin(),
                   palette.begin() + std::min(palette.size(), from.palette.size()))) {
      for (int y = y0; y < y1; ++y)
        std::memcpy(row(y) + x0, from.row(y - at) + (x0 - left), x1 - x0);
      return;
    }
    unsigned char map[kMaxColours];
    for (std::size_t i = 0; i < from.palette.size(); ++i) map[i] = Colour(from.palette[i]);
    for (int y = y0; y < y1; ++y) {
      const unsigned char* in = from.row(y - at) + (x0 - left);
      std::transform(in, in + (x1 - x0), row(y) + x0, [&](unsigned char i) { return map[i]; });
    }
  }
};

/// The same size and the same colour at every pixel, whatever the palettes' order.
inline bool SamePixels(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    if (!(a.palette[a.pixels[i]] == b.palette[b.pixels[i]])) return false;
  return true;
}

/// The picture of `width` x `height` 8-bit RGB pixels, row after row; false
/// when they hold more than Picture::kMaxColours colours.
inline bool FromRgb(const unsigned char* rgb, int width, int height, Picture* picture) {
  *picture = Picture(width, height, Rgb{rgb[0], rgb[1], rgb[2]});
  Rgb last = picture->palette[0];
  unsigned char index = 0;
  for (unsigned char& pixel : picture->pixels) {
    const Rgb c{rgb[0], rgb[1], rgb[2]};
    rgb += 3;
    if (!(c == last)) {
      const std::vector<Rgb>& palette = picture->palette;
      if (palette.size() == Picture::kMaxColours &&
          std::find(palette.begin(), palette.end(), c) == palette.end())
        return false;
      index = picture->Colour(c);
      last = c;
    }
    pixel = index;
  }
  return true;
}

/// The picture as the bytes of a PNG file with a palette of the colours it
/// shows, at the smallest bit depth that holds them. False when it can't be
/// made (an empty picture, or zlib fails).
bool EncodePng(const Picture& picture, std::string* bytes);
/// The PNG file EncodePng makes of a picture of `width` x `height` pixels
/// that is drawn in `bands` bands of whole rows, draw(0) the top one, each
/// drawn when its rows are written and dropped after them. Every band has the
/// first one's palette. False when the file can't be made or the bands don't
/// make up the picture.
bool EncodePngBands(int width, int height, std::size_t bands,
                    const std::function<Picture(std::size_t)>& draw, std::string* bytes);
/// Writes the picture as a PNG file with WriteFileSafely: never through a
/// link, no file left on failure. False, with "path: reason" in *error.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);
/// Reads a PNG of at most 256 colours (alpha dropped). False when it can't.
bool ReadPng(const std::string& path, Picture* picture, std::string* error);
