// Pictures in memory, and writing and reading them as 8-bit RGB PNG files.
#pragma once

#include <string>
#include <vector>

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

/// A picture of `width` x `height` pixels, row after row.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Picture() = default;
  Picture(int w, int h, Rgb fill) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
  Rgb& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
  /// Sets a pixel, ignoring positions outside the picture.
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = c;
  }
};

/// The picture as the bytes of a PNG file. False when libpng fails.
bool EncodePng(const Picture& picture, std::string* bytes);
/// Writes the picture as a PNG file with WriteFileSafely: never through a
/// link, no file left on failure. False, with "path: reason" in *error.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);
/// Reads an 8-bit RGB or RGBA PNG (alpha dropped). False when it can't.
bool ReadPng(const std::string& path, Picture* picture, std::string* error);
