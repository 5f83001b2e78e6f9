// Pictures of a level: the look, the hardness, the frames, a labelled sheet
// of each level and an overview of the chain.
#include "render.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "check.h"
#include "image/bitmap.h"
#include "objects.h"
#include "palette.h"
#include "pointer/pointer.h"

Rgb ShadeColour(BYTE index) {
  // Any index but the three dark shades counts as white, as in the planes.
  if (index != kBlack && index != kDarkGrey && index != kLightGrey) index = kWhite;
  const unsigned char* rgb = kStandardColours[index];
  return {rgb[0], rgb[1], rgb[2]};
}

namespace {

constexpr Rgb kTitleColour{0x80, 0xD0, 0xFF};
constexpr Rgb kTextColour{0xF0, 0xF0, 0xF0};
constexpr Rgb kKeyColour{0x98, 0xA4, 0xC8};

}  // namespace

// A picture of the background whose palette holds every colour the drawing
// uses, in one order, so that a panel goes onto a sheet as it is.
// With `top`, rows `top` to `top + height` of a taller one.
static Picture Canvas(int width, int height, int top = 0) {
  Picture picture(width, top, height, kBackground);
  for (BYTE shade : {kBlack, kDarkGrey, kLightGrey, kWhite}) picture.Colour(ShadeColour(shade));
  for (Rgb colour : {kDoorColour, kExitColour, kFlameColour, kWarningColour, kTitleColour,
                     kTextColour, kKeyColour})
    picture.Colour(colour);
  return picture;
}

static void Block(Picture& picture, int x, int y, int size, Rgb colour) {
  picture.Fill(x, y, size, size, colour);
}

// Draws a level-sized plane with its top-left corner at (left, top), the
// rows of it that lie on the picture.
template <typename Pixel>
static void DrawPlane(Picture& picture, int left, int top, int scale, Pixel pixel) {
  const int width = kPictureWidth * scale;
  if (left < 0 || left + width > picture.width) {
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x)
        Block(picture, left + x * scale, top + y * scale, scale, pixel(x, y));
    return;
  }
  // Each level row once, then copied to the picture rows it covers.
  Rgb last = picture.palette[0];
  unsigned char index = 0;
  for (int y = 0; y < kPictureHeight; ++y) {
    const int row = std::max(top + y * scale, picture.top);
    const int end = std::min(top + (y + 1) * scale, picture.bottom());
    if (row >= end) continue;
    unsigned char* out = picture.row(row) + left;
    for (int x = 0; x < kPictureWidth; ++x, out += scale) {
      const Rgb colour = pixel(x, y);
      if (!(colour == last)) {
        last = colour;
        index = picture.Colour(colour);
      }
      std::memset(out, index, scale);
    }
    for (int j = row + 1; j < end; ++j)
      std::memcpy(picture.row(j) + left, picture.row(row) + left, width);
  }
}

static void DrawFrames(Picture& picture, const Record& record, int left, int top, int scale) {
  for (int k = 0; k < 8; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        Block(picture, left + (9 * k + x) * scale, top + y * scale, scale,
              ShadeColour(FramePixel(record, k, x, y)));
}

Picture RenderLook(const Record& record, int scale) {
  Picture picture = Canvas(kPictureWidth * scale, kPictureHeight * scale);
  DrawPlane(picture, 0, 0, scale,
            [&](int x, int y) { return ShadeColour(LookPixel(record, x, y)); });
  return picture;
}

Picture RenderHardness(const Record& record, int scale) {
  Picture picture = Canvas(kPictureWidth * scale, kPictureHeight * scale);
  DrawPlane(picture, 0, 0, scale,
            [&](int x, int y) { return ShadeColour(HardPixel(record, x, y) ? kBlack : kWhite); });
  return picture;
}

Picture RenderFrames(const Record& record, int scale) {
  Picture picture = Canvas(kStripWidth * scale, kStripHeight * scale);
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

// An outline just outside the level pixels of `box`, so that it hides none of them.
static void Outline(Picture& picture, int left, int top, int scale, const Box& box, Rgb colour) {
  int thick = scale >= 4 ? 2 : 1;
  int x0 = left + box.left * scale - thick, y0 = top + box.top * scale - thick;
  int x1 = left + box.right() * scale, y1 = top + box.bottom() * scale;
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

// A filled triangle whose tip touches the picture's edge from inside at level
// point (x, y), pointing out in direction (dx, dy): the object lies that way.
static void EdgePointer(Picture& picture, int left, int top, int scale, double x, double y, int dx,
                        int dy, Rgb colour) {
  int tipX = left + static_cast<int>(x * scale), tipY = top + static_cast<int>(y * scale);
  int depth = 4 * scale;
  for (int d = 0; d < depth; ++d)
    for (int w = -d; w <= d; ++w) {
      int across = w, back = d;
      picture.Set(tipX - dx * back + dy * across, tipY - dy * back + dx * across, colour);
    }
}

static Rgb ObjectColour(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kDoor:
      return kDoorColour;
    case ObjectKind::kExit:
      return kExitColour;
    default:
      return kFlameColour;
  }
}

static int LabelDot(int scale) { return scale >= 3 ? scale / 2 + 1 : 1; }

// Marks the objects on a picture drawn with its top-left at (left, top). The
// part of a box off the picture is left out, and an arrow at the edge points
// to where it goes on; the caller gives each panel its own picture, so that
// nothing reaches a neighbour.
static void MarkObjects(Picture& picture, const Record& record, int left, int top, int scale) {
  const int dot = LabelDot(scale);
  static const int kStep[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (const LevelObject& object : LevelObjects(record)) {
    if (!object.placed) continue;
    const Rgb colour = ObjectColour(object.kind);
    const Box& box = object.box;
    Box shown = Intersect(box, kPictureBox);
    // Where the object meets the picture, or the nearest point of it.
    double cx = std::clamp((box.left + box.right()) / 2.0, 0.0, kPictureBox.right() - 1.0);
    double cy = std::clamp((box.top + box.bottom()) / 2.0, 0.0, kPictureBox.bottom() - 1.0);
    if (!shown.empty()) {
      cx = (shown.left + shown.right()) / 2.0;
      cy = (shown.top + shown.bottom()) / 2.0;
      Outline(picture, left, top, scale, shown, colour);
      const int* step = kStep[object.direction];
      if (object.kind == ObjectKind::kDoor)
        Arrow(picture, left, top, scale, step[0] < 0 ? box.left : box.right(), box.top + 4.0,
              step[0], 0, colour);
      else if (object.kind == ObjectKind::kFlame)
        Arrow(picture, left, top, scale, (box.left + box.right()) / 2.0,
              (box.top + box.bottom()) / 2.0, step[0], step[1], colour);
    }
    if (box.left < 0) EdgePointer(picture, left, top, scale, 0, cy, -1, 0, colour);
    if (box.right() > kPictureBox.right())
      EdgePointer(picture, left, top, scale, kPictureBox.right(), cy, 1, 0, colour);
    if (box.top < 0) EdgePointer(picture, left, top, scale, cx, 0, 0, -1, colour);
    if (box.bottom() > kPictureBox.bottom())
      EdgePointer(picture, left, top, scale, cx, kPictureBox.bottom(), 0, 1, colour);
    // The label above the box (below it for a flame, and inside the picture
    // for an object beyond its edge); the second exit's label stands
    // beside the first's, as both often share one archway.
    const std::string label = object.Label();
    int labelX = left + (shown.empty() ? static_cast<int>(cx) - 4 : shown.left) * scale;
    if (object.kind == ObjectKind::kExit) labelX += object.n * 9 * dot;
    const int below = top + shown.bottom() * scale + 2 * dot;
    int labelY = object.kind == ObjectKind::kFlame ? below : top + shown.top * scale - 7 * dot;
    // Above the picture stands the panel's name: a box on its top rows gets
    // its label below.
    if (labelY < top - 2 * dot) labelY = below;
    if (shown.empty()) {
      labelY = top + static_cast<int>(cy) * scale;
      if (box.top >= kPictureBox.bottom())
        labelY = top + (kPictureBox.bottom() - 5) * scale - 7 * dot;
      if (box.bottom() <= 0) labelY = top + 5 * scale + 2 * dot;
    }
    Label(picture, labelX, labelY, label.c_str(), dot, colour);
  }
}

// The sheets' text: the builder's own VGA font, `dot` sheet pixels to a font
// pixel. A byte of a level's text shows as its code page 437 glyph.
static void DrawCharacter(Picture& picture, int x, int y, unsigned char c, int dot, Rgb colour) {
  if (y >= picture.bottom() || y + kGlyphRows * dot <= picture.top) return;
  for (int row = 0; row < kGlyphRows; ++row)
    for (int i = 0; i < 8; ++i)
      if (Font[c][row] & (0x80 >> i)) Block(picture, x + i * dot, y + row * dot, dot, colour);
}

namespace {

struct Span {
  std::string text;
  Rgb colour;
};

// Sizes of a sheet's parts at a scale.
struct Metrics {
  int scale;
  int dot;     // text: sheet pixels to a font pixel
  int line;    // height of a line of text
  int pad;     // room around a picture that belongs to its panel alone
  int margin;  // around the sheet; the pictures start this far in
  explicit Metrics(int s)
      : scale(s),
        dot(std::max(1, s / 3)),
        line(18 * dot),
        pad(8 * LabelDot(s)),
        margin(std::max(8 * s, pad)) {}
  int columns(int width) const { return std::max(1, width / (8 * dot)); }
};

// Lays the words of `spans` out in lines `width` pixels wide from (x, y) and
// draws them when `picture` is given. Returns the height they take.
int Flow(Picture* picture, int x, int y, int width, const std::vector<Span>& spans,
         const Metrics& m) {
  const int columns = m.columns(width), advance = 8 * m.dot;
  int column = 0, row = 0;
  for (const Span& span : spans) {
    const std::string& text = span.text;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t spaces = 0;
      for (; at < text.size() && text[at] == ' '; ++at) ++spaces;
      std::size_t end = std::min(text.find(' ', at), text.size());
      std::size_t length = end - at;
      if (!length) {
        column += static_cast<int>(spaces);
        break;
      }
      if (column && column + static_cast<int>(spaces + length) > columns) {
        ++row;
        column = 0;
      } else {
        column += static_cast<int>(spaces);
      }
      for (; at < end; ++at, ++column) {
        if (column >= columns) {
          ++row;
          column = 0;
        }
        if (picture)
          DrawCharacter(*picture, x + column * advance, y + row * m.line + m.dot,
                        static_cast<unsigned char>(text[at]), m.dot, span.colour);
      }
    }
  }
  return (row + 1) * m.line;
}

// Draws `spans` at (x, *y) and moves *y below them and `gap` further.
void Lines(Picture* picture, int x, int* y, int width, const std::vector<Span>& spans,
           const Metrics& m, int gap = 0) {
  *y += Flow(picture, x, *y, width, spans, m) + gap;
}

// A picture with its marks, and `pad` pixels of room around it that are its
// own: its rows `top` to `top + rows`.
Picture Panel(const Record& record, bool hardness, int scale, int pad, int top, int rows) {
  Picture panel = Canvas(kPictureWidth * scale + 2 * pad, rows, top);
  if (hardness)
    DrawPlane(panel, pad, pad, scale,
              [&](int x, int y) { return ShadeColour(HardPixel(record, x, y) ? kBlack : kWhite); });
  else
    DrawPlane(panel, pad, pad, scale,
              [&](int x, int y) { return ShadeColour(LookPixel(record, x, y)); });
  MarkObjects(panel, record, pad, pad, scale);
  return panel;
}

int PanelHeight(const Metrics& m) { return kPictureHeight * m.scale + 2 * m.pad; }

// Puts the rows of a panel that lie on the picture with its top-left at (left, top).
void PutPanel(Picture& picture, const Record& record, bool hardness, const Metrics& m, int left,
              int top) {
  const int from = std::max(top, picture.top) - top;
  const int to = std::min(top + PanelHeight(m), picture.bottom()) - top;
  if (from < to) picture.Put(Panel(record, hardness, m.scale, m.pad, from, to - from), left, top);
}

std::string Number(int value) { return std::to_string(value); }

std::vector<Span> TitleSpans(const Record& record, const SheetTitle& title) {
  std::vector<Span> spans = {
      {"Level " + Number(title.level) + " of " + Number(title.levels), kTitleColour}};
  if (!title.name.empty()) spans.push_back({"   " + title.name, kKeyColour});
  std::string description = TextField(record, 0);
  if (description.empty())
    spans.push_back({"   (no description)", kKeyColour});
  else
    spans.push_back({"   " + description, kTextColour});
  return spans;
}

// An item of the legend breaks before or after, never inside: code page 437
// has a blank at 0xFF to stand between its words.
std::vector<Span> LegendSpans() {
  const Span items[] = {{"\xFE door: x its middle, y its top row", kDoorColour},
                        {"\xFE exit: x its middle, y the row under it", kExitColour},
                        {"\xFE flame: x, y its top left", kFlameColour},
                        {"\x1A the way it goes", kTextColour},
                        {"\x1F off the picture", kTextColour}};
  std::vector<Span> spans;
  for (const Span& item : items) {
    std::string text = item.text;
    std::replace(text.begin(), text.end(), ' ', '\xFF');
    spans.push_back({(spans.empty() ? "" : "   ") + text, item.colour});
  }
  return spans;
}

std::vector<std::vector<Span>> InfoLines(const Record& record) {
  auto pair = [&](std::vector<Span>& line, int slot) {
    line.push_back({std::string(line.empty() ? "" : "   ") + Keyword(slot) + " ", kKeyColour});
    line.push_back({Number(Param(record, slot)), kTextColour});
  };
  std::vector<std::vector<Span>> lines(2);
  for (int slot = 0; slot < 8; ++slot) pair(lines[0], slot);
  for (int slot = 28; slot <= 32; ++slot) pair(lines[1], slot);
  for (int n = 0; n < 3; ++n) {
    std::vector<Span> line;
    pair(line, kIfPibIn1 + n);
    std::string message = TextField(record, n + 1);
    line.push_back({"   " + (message.empty() ? "(no message)" : message),
                    message.empty() ? kKeyColour : kTextColour});
    lines.push_back(line);
  }
  return lines;
}

// Lays out (and with `picture`, draws) a sheet; returns its height.
int LaySheet(Picture* picture, const Record& record, const SheetTitle& title, const Metrics& m,
             int width, SheetLayout* layout) {
  const int s = m.scale, x = m.margin, textWidth = width - 2 * m.margin;
  const int panelHeight = PanelHeight(m);
  int y = m.margin;
  Lines(picture, x, &y, textWidth, TitleSpans(record, title), m, 4 * m.dot);
  Lines(picture, x, &y, textWidth, LegendSpans(), m, 6 * m.dot);
  // A panel's name stands in the room above its picture, drawn over the panel.
  auto panel = [&](bool hardness, const std::vector<Span>& name, int* left, int* top) {
    int nameTop = y;
    y += std::max(0, m.line - m.pad);
    *left = x;
    *top = y + m.pad;
    if (picture) PutPanel(*picture, record, hardness, m, x - m.pad, y);
    Flow(picture, x, nameTop, textWidth, name, m);
    y += panelHeight + 2 * m.dot;
  };
  panel(false, {{"look", kKeyColour}}, &layout->lookLeft, &layout->lookTop);
  panel(true, {{"hardness", kKeyColour}, {"   black is solid ground", kKeyColour}},
        &layout->hardLeft, &layout->hardTop);
  Lines(picture, x, &y, textWidth, {{"animation frames", kKeyColour}}, m, m.dot * 2);
  layout->framesLeft = x;
  layout->framesTop = y;
  if (picture) DrawFrames(*picture, record, x, y, 2 * s);
  y += kStripHeight * 2 * s + 8 * m.dot;
  for (const std::vector<Span>& line : InfoLines(record)) Lines(picture, x, &y, textWidth, line, m);
  for (const Finding& finding : CheckLevel(record))
    Lines(picture, x, &y, textWidth,
          {{"warning: ", kWarningColour}, {finding.message, kWarningColour}}, m);
  return y + m.margin - m.dot * 2;
}

}  // namespace

SheetLayout LayOutSheet(const Record& record, const SheetTitle& title, int scale) {
  const Metrics m(scale);
  SheetLayout laid{};
  laid.scale = scale;
  laid.width = std::max(kPictureWidth * scale, 64 * 8 * m.dot) + 2 * m.margin;
  laid.height = LaySheet(nullptr, record, title, m, laid.width, &laid);
  return laid;
}

Picture RenderSheet(const Record& record, const SheetTitle& title, int scale, SheetLayout* layout) {
  SheetLayout laid = LayOutSheet(record, title, scale);
  Picture sheet = Canvas(laid.width, laid.height);
  LaySheet(&sheet, record, title, Metrics(scale), laid.width, &laid);
  if (layout) *layout = laid;
  return sheet;
}

Picture RenderSheetBand(const Record& record, const SheetTitle& title, int scale, int top,
                        int rows) {
  SheetLayout laid = LayOutSheet(record, title, scale);
  const int end = std::min(top + rows, laid.height);
  Picture band = Canvas(laid.width, std::max(0, end - top), top);
  LaySheet(&band, record, title, Metrics(scale), laid.width, &laid);
  return band;
}

// Where the parts of an overview lie: a heading, then a band of rows for
// each level, its line and its two panels, that no drawing crosses.
struct Overview::Plan {
  struct Strip {
    std::vector<Span> line;
    int top;       // of the band, where the line starts
    int panelTop;  // below the line
  };
  Plan(const std::vector<Record>& records, const std::string& name, int scale)
      : text(scale), s(std::max(1, (scale + 1) / 2)), m(s) {
    panelWidth = kPictureWidth * s + 2 * m.pad;
    left = text.margin - m.pad;
    gap = text.margin;
    width = left + 2 * panelWidth + gap + left;
    textWidth = width - 2 * text.margin;
    heading = {{"Level overview", kTitleColour}};
    if (!name.empty()) heading.push_back({"   " + name, kKeyColour});
    heading.push_back({"   " + Number(static_cast<int>(records.size())) + " levels", kKeyColour});
    int y = text.margin;
    Lines(nullptr, text.margin, &y, textWidth, heading, text, 6 * text.dot);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& record = records[i];
      Strip strip{{{Number(static_cast<int>(i + 1)), kTitleColour},
                   {"   " + TextField(record, 0), kTextColour}},
                  y,
                  0};
      std::size_t findings = CheckLevel(record).size();
      if (findings)
        strip.line.push_back({"   " + Number(static_cast<int>(findings)) +
                                  (findings == 1 ? " warning" : " warnings"),
                              kWarningColour});
      Lines(nullptr, text.margin, &y, textWidth, strip.line, text);
      strip.panelTop = y;
      y += PanelHeight(m) + 4 * text.dot;
      strips.push_back(std::move(strip));
    }
    height = y + text.margin;
  }
  // The heading, then each level's strip that reaches the band.
  Picture Draw(const std::vector<Record>& records, int top, int rows) const {
    Picture picture = Canvas(width, std::max(0, std::min(top + rows, height) - top), top);
    if (top < (strips.empty() ? height : strips[0].top))
      Flow(&picture, text.margin, text.margin, textWidth, heading, text);
    // The first strip that ends below the band's top: the next starts where it ends.
    auto strip = std::upper_bound(strips.begin(), strips.end(), top,
                                  [](int y, const Strip& s) { return y < s.top; });
    if (strip != strips.begin()) --strip;
    for (; strip != strips.end() && strip->top < picture.bottom(); ++strip) {
      const Record& record = records[strip - strips.begin()];
      Flow(&picture, text.margin, strip->top, textWidth, strip->line, text);
      PutPanel(picture, record, false, m, left, strip->panelTop);
      PutPanel(picture, record, true, m, left + panelWidth + gap, strip->panelTop);
    }
    return picture;
  }

  Metrics text;
  int s;
  Metrics m;
  int panelWidth, left, gap, width, textWidth, height;
  std::vector<Span> heading;
  std::vector<Strip> strips;
};

Overview::Overview(const std::vector<Record>& records, const std::string& name, int scale)
    : records_(records), plan_(std::make_unique<const Plan>(records, name, scale)) {}
Overview::~Overview() = default;
int Overview::width() const { return plan_->width; }
int Overview::height() const { return plan_->height; }
int Overview::panelWidth() const { return plan_->panelWidth; }
Picture Overview::Draw(int top, int rows) const { return plan_->Draw(records_, top, rows); }

Picture RenderOverview(const std::vector<Record>& records, const std::string& name, int scale) {
  const Overview overview(records, name, scale);
  return overview.Draw(0, overview.height());
}
