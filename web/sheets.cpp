// The levels' sheets for the page: pibpack's own drawing of each level of a
// pack, as RGBA pixels for a canvas.
#include <emscripten.h>

#include <string>
#include <vector>

#include "pack.h"
#include "render.h"

static LoadedPack Loaded;
static std::vector<unsigned char> Pixels;
static int Width, Height;

extern "C" {

/// Reads the pack file `path` for its sheets: the number of levels, or -1.
EMSCRIPTEN_KEEPALIVE int web_open_pack(const char* path) {
  Loaded = LoadedPack{};
  std::string error;
  if (!LoadPack(path, &Loaded, &error)) return -1;
  return static_cast<int>(Loaded.records.size());
}

/// Draws the sheet of level `level` (1 is the first) at `scale` and returns
/// its pixels, four bytes each (red, green, blue, 255), web_sheet_width() by
/// web_sheet_height(); null when there is no such level.
EMSCRIPTEN_KEEPALIVE const unsigned char* web_sheet(int level, int scale) {
  if (level < 1 || level > static_cast<int>(Loaded.records.size())) return nullptr;
  const int levels = static_cast<int>(Loaded.records.size());
  Picture sheet =
      RenderSheet(Loaded.records[level - 1], {level, levels, VariableName(Loaded.header)}, scale);
  Width = sheet.width;
  Height = sheet.height;
  Pixels.resize(std::size_t(Width) * Height * 4);
  for (std::size_t i = 0; i < sheet.pixels.size(); ++i) {
    const Rgb& colour = sheet.palette[sheet.pixels[i]];
    Pixels[4 * i] = colour.r;
    Pixels[4 * i + 1] = colour.g;
    Pixels[4 * i + 2] = colour.b;
    Pixels[4 * i + 3] = 255;
  }
  return Pixels.data();
}

EMSCRIPTEN_KEEPALIVE int web_sheet_width() { return Width; }
EMSCRIPTEN_KEEPALIVE int web_sheet_height() { return Height; }

}  // extern "C"
