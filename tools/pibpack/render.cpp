// Pictures of a level: the look, the hardness, the frames and an overview sheet.
#include "render.h"

#include <filesystem>
#include <iostream>

#include "bitmap.h"
#include "commands.h"
#include "palette.h"
#include "writefiles.h"

Rgb ShadeColour(BYTE index) {
  // Any index but the three dark shades counts as white, as in the planes.
  if (index != kBlack && index != kDarkGrey && index != kLightGrey) index = kWhite;
  const unsigned char* rgb = kStandardColours[index];
  return {rgb[0], rgb[1], rgb[2]};
}

static void Block(Picture& picture, int x, int y, int size, Rgb colour) {
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) picture.Set(x + i, y + j, colour);
}

// Draws a level-sized plane with its top-left corner at (left, top).
template <typename Pixel>
static void DrawPlane(Picture& picture, int left, int top, int scale, Pixel pixel) {
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      Block(picture, left + x * scale, top + y * scale, scale, pixel(x, y));
}

static void DrawFrames(Picture& picture, const Record& record, int left, int top, int scale) {
  for (int k = 0; k < 8; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        Block(picture, left + (9 * k + x) * scale, top + y * scale, scale,
              ShadeColour(FramePixel(record, k, x, y)));
}

Picture RenderLook(const Record& record, int scale) {
  Picture picture(kPictureWidth * scale, kPictureHeight * scale, kBackground);
  DrawPlane(picture, 0, 0, scale,
            [&](int x, int y) { return ShadeColour(LookPixel(record, x, y)); });
  return picture;
}

Picture RenderHardness(const Record& record, int scale) {
  Picture picture(kPictureWidth * scale, kPictureHeight * scale, kBackground);
  DrawPlane(picture, 0, 0, scale,
            [&](int x, int y) { return ShadeColour(HardPixel(record, x, y) ? kBlack : kWhite); });
  return picture;
}

Picture RenderFrames(const Record& record, int scale) {
  Picture picture(kStripWidth * scale, kStripHeight * scale, kBackground);
  DrawFrames(picture, record, 0, 0, scale);
  return picture;
}

// A 3 x 5 font for the marker labels.
static const char* Glyph(char c) {
  switch (c) {
    case 'D':
      return "110101101101110";
    case 'E':
      return "111100110100111";
    case 'F':
      return "111100110100100";
    case '1':
      return "010110010010111";
    case '2':
      return "110001010100111";
    case '3':
      return "110001010001110";
    default:
      return "000000000000000";
  }
}

static void Label(Picture& picture, int x, int y, const char* text, int dot, Rgb colour) {
  for (; *text; ++text, x += 4 * dot) {
    const char* glyph = Glyph(*text);
    // A dark rim keeps the label readable on white and on black.
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 3; ++i)
          if (glyph[j * 3 + i] == '1') {
            if (pass == 0) {
              for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                  Block(picture, x + (i + dx) * dot, y + (j + dy) * dot, dot, kBackground);
            } else {
              Block(picture, x + i * dot, y + j * dot, dot, colour);
            }
          }
  }
}

// An outline just outside the w x h level pixels at (x, y), so that it hides none of them.
static void Outline(Picture& picture, int left, int top, int scale, int x, int y, int w, int h,
                    Rgb colour) {
  int thick = scale >= 4 ? 2 : 1;
  int x0 = left + x * scale - thick, y0 = top + y * scale - thick;
  int x1 = left + (x + w) * scale, y1 = top + (y + h) * scale;
  for (int t = 0; t < thick; ++t) {
    for (int i = x0; i < x1 + thick; ++i) {
      picture.Set(i, y0 + t, colour);
      picture.Set(i, y1 + t, colour);
    }
    for (int j = y0; j < y1 + thick; ++j) {
      picture.Set(x0 + t, j, colour);
      picture.Set(x1 + t, j, colour);
    }
  }
}

// An arrow from level point (x, y) in direction (dx, dy), 6 level pixels long.
static void Arrow(Picture& picture, int left, int top, int scale, double x, double y, int dx,
                  int dy, Rgb colour) {
  int length = 6 * scale;
  int sx = left + static_cast<int>(x * scale), sy = top + static_cast<int>(y * scale);
  int dot = scale >= 4 ? 2 : 1;
  for (int i = 0; i <= length; ++i) Block(picture, sx + dx * i, sy + dy * i, dot, colour);
  int ex = sx + dx * length, ey = sy + dy * length;
  for (int i = 1; i <= 2 * scale; ++i) {
    // Two strokes back from the tip, at right angles to each other.
    Block(picture, ex - dx * i + dy * i, ey - dy * i + dx * i, dot, colour);
    Block(picture, ex - dx * i - dy * i, ey - dy * i - dx * i, dot, colour);
  }
}

static void MarkObjects(Picture& picture, const Record& record, int left, int top, int scale) {
  int dot = scale >= 3 ? scale / 2 + 1 : 1;
  char text[3] = {0, 0, 0};
  for (int n = 0; n < 2; ++n) {
    DoorInfo door = Door(record, n);
    if (door.x == 0 && door.y == 0) continue;
    // x is the middle of the 16 x 8 hatch, y its top row.
    Outline(picture, left, top, scale, door.x - 8, door.y, 16, 8, kDoorColour);
    Arrow(picture, left, top, scale, door.left ? door.x - 8 : door.x + 8, door.y + 4.0,
          door.left ? -1 : 1, 0, kDoorColour);
    text[0] = 'D', text[1] = static_cast<char>('1' + n);
    Label(picture, left + (door.x - 8) * scale, top + door.y * scale - 7 * dot, text, dot,
          kDoorColour);
  }
  for (int n = 0; n < 2; ++n) {
    ExitInfo exit = Exit(record, n);
    if (exit.x == 0 && exit.y == 0) continue;
    // x is the middle of the 8 x 8 exit, y the row just below it.
    Outline(picture, left, top, scale, exit.x - 4, exit.y - 8, 8, 8, kExitColour);
    text[0] = 'E', text[1] = static_cast<char>('1' + n);
    Label(picture, left + (exit.x - 4) * scale + n * 9 * dot, top + (exit.y - 8) * scale - 7 * dot,
          text, dot, kExitColour);
  }
  static const int kStep[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (int n = 0; n < 3; ++n) {
    FlameInfo flame = Flame(record, n);
    if (flame.x == 0 && flame.y == 0) continue;
    // The picking places an upward flame with an upright box, every other one flat.
    bool upright = flame.byte < 64;
    int w = upright ? 8 : 16, h = upright ? 16 : 8;
    Outline(picture, left, top, scale, flame.x, flame.y, w, h, kFlameColour);
    Arrow(picture, left, top, scale, flame.x + w / 2.0, flame.y + h / 2.0,
          kStep[flame.direction][0], kStep[flame.direction][1], kFlameColour);
    text[0] = 'F', text[1] = static_cast<char>('1' + n);
    Label(picture, left + flame.x * scale, top + (flame.y + h) * scale + 2 * dot, text, dot,
          kFlameColour);
  }
}

Picture RenderSheet(const Record& record, int scale) {
  const int margin = 8 * scale;
  const int frameScale = 2 * scale;
  const int width = kPictureWidth * scale + 2 * margin;
  const int lookTop = margin;
  const int hardTop = lookTop + kPictureHeight * scale + margin;
  const int framesTop = hardTop + kPictureHeight * scale + margin;
  const int height = framesTop + kStripHeight * frameScale + margin;
  Picture picture(width, height, kBackground);
  DrawPlane(picture, margin, lookTop, scale,
            [&](int x, int y) { return ShadeColour(LookPixel(record, x, y)); });
  DrawPlane(picture, margin, hardTop, scale,
            [&](int x, int y) { return ShadeColour(HardPixel(record, x, y) ? kBlack : kWhite); });
  MarkObjects(picture, record, margin, lookTop, scale);
  MarkObjects(picture, record, margin, hardTop, scale);
  DrawFrames(picture, record, margin, framesTop, frameScale);
  return picture;
}

int RunRender(const std::string& path, int level, const std::string& dir, int scale, bool force) {
  LoadedPack loaded;
  if (!OpenPack(path, level, &loaded)) return 1;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    Complain(dir + ": " + error.message());
    return 1;
  }
  int first = level ? level - 1 : 0;
  int last = level ? level : static_cast<int>(loaded.records.size());
  // Every picture is made before any is written, so that all or none are.
  std::vector<OutputFile> files;
  for (int i = first; i < last; ++i) {
    const Record& record = loaded.records[i];
    char stem[32];
    std::snprintf(stem, sizeof stem, "level%02d", i + 1);
    const std::pair<const char*, Picture> pictures[] = {
        {"-look.png", RenderLook(record, scale)},
        {"-hard.png", RenderHardness(record, scale)},
        {"-anim.png", RenderFrames(record, scale)},
        {"-sheet.png", RenderSheet(record, scale)},
    };
    for (const auto& [suffix, picture] : pictures) {
      OutputFile file{(std::filesystem::path(dir) / (stem + std::string(suffix))).string(), ""};
      if (!EncodePng(picture, &file.bytes)) {
        Complain(file.path + ": the picture can't be made into a PNG file");
        return 1;
      }
      files.push_back(std::move(file));
    }
  }
  std::vector<std::string> problems;
  if (!WriteOutputFiles(files, force, &problems)) {
    for (const std::string& problem : problems) Complain(problem);
    return 1;
  }
  for (const OutputFile& file : files) std::cout << file.path << "\n";
  return 0;
}
