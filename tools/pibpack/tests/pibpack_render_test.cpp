// render: the pictures hold the planes they came from, pixel for pixel, in
// palette PNG files; a render over its own sheets replaces only the pictures
// that changed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <map>

#include "case_name.h"
#include "pibpack_support.h"
#include "render.h"

namespace {

// The shade the calculator shows for a bitmap index: only 0, 8 and 7 count.
Rgb Shown(int index) {
  // Indices outside the three named ones all come out white: 3 and 15 both give 0xFF in each
  // channel.
  switch (index) {
    case 0:
      return {0, 0, 0};
    case 8:
      return {0x55, 0x55, 0x55};
    case 7:
      return {0xAA, 0xAA, 0xAA};
    default:
      return {0xFF, 0xFF, 0xFF};
  }
}

// One picture file and what it must hold. Sizes and coordinates are those at scale 1; the test
// multiplies or divides by the scale itself.
struct PictureCase {
  const char* file;
  int width, height;
  std::function<bool(int, int)> shown;  ///< pixels that come from a plane
  std::function<Rgb(int, int)> expected;
  friend void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.file; }
};

// The animation strip is 72 pixels wide and made of groups of nine columns: eight from the plane
// and one between them. The columns 8, 17 and so on up to 71 have no source pixel, so shown leaves
// them out of the comparison.
const PictureCase kPictures[] = {
    {"level01-look.png", 256, 52, [](int, int) { return true; },
     [](int x, int y) { return Shown(FixtureLook(x, y)); }},
    {"level01-hard.png", 256, 52, [](int, int) { return true; },
     [](int x, int y) {
       // Hardness has two states only: index 0 is black and every other index is white, without
       // the greys that Shown gives.
       return FixtureHard(x, y) == 0 ? Rgb{0, 0, 0} : Rgb{0xFF, 0xFF, 0xFF};
     }},
    {"level01-anim.png", 72, 8, [](int x, int) { return x % 9 != 8; },
     [](int x, int y) { return Shown(FixtureAnim(x, y)); }},
};

class RenderedPicture : public testing::TestWithParam<PictureCase> {};

// Builds one pack and renders it at scales 1 and 3, each into a directory of its own, so that a
// picture left from the first scale can't pass for the second.
TEST_P(RenderedPicture, HoldsThePlanesAtEveryScale) {
  const PictureCase& c = GetParam();
  ScratchDir dir;
  std::string pack = BuildPack(dir, {{"a.txt", kFixturePictures}});
  ASSERT_FALSE(pack.empty());
  for (int scale : {1, 3}) {
    std::string out = dir / ("s" + std::to_string(scale));
    ProgramRun render =
        RunPibpack({"render", pack, "-o", out, "--scale", std::to_string(scale)}, dir.path());
    ASSERT_EQ(render.status, 0) << render.err;
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPng(out + "/" + c.file, &picture, &error)) << error;
    // The size must be exact before the loops, which take their bounds from the picture and divide
    // by the scale to find the source pixel. At scale 3, pixel (7, 4) must have the colour of
    // source pixel (2, 1).
    ASSERT_EQ(picture.width, c.width * scale);
    ASSERT_EQ(picture.height, c.height * scale);
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (c.shown(x / scale, y / scale) &&
            !(picture.at(x, y) == c.expected(x / scale, y / scale)))
          ++wrong;
    EXPECT_EQ(wrong, 0) << c.file << " at scale " << scale;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RenderedPicture, testing::ValuesIn(kPictures), CaseName());

// Checks the sheet from two sides: away from the marks it must still show the look, and the
// outlines of door, exit and flame must be at the places the script gave.
TEST(RenderedSheet, ShowsTheLookAndMarksTheObjects) {
  ScratchDir dir;
  std::string pack =
      BuildPack(dir, {{"a.txt", kFixturePictures + std::string("startx1 = 40\nstarty1 = 10\n"
                                                               "endx1 = 200\nendy1 = 30\n"
                                                               "flamex1 = 120\nflamey1 = 20\n"
                                                               "flame1direction = left\n")}});
  ASSERT_FALSE(pack.empty());
  const int scale = 2;
  ProgramRun render = RunPibpack({"render", pack, "-o", "out", "--scale", "2"}, dir.path());
  ASSERT_EQ(render.status, 0) << render.err;
  Picture sheet;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "out/level01-sheet.png", &sheet, &error)) << error;
  LoadedPack loaded;
  ASSERT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  ASSERT_EQ(loaded.records.size(), 1u);
  SheetLayout layout{};
  // The picture this returns is dropped; the call is there for the layout it fills in. The layout
  // must be made at the scale of the command line run, or the positions below would miss the parts
  // of the sheet.
  RenderSheet(loaded.records[0], {1, 1, ""}, scale, &layout);
  ASSERT_EQ(sheet.width, layout.width);
  ASSERT_EQ(sheet.height, layout.height);
  const int left = layout.lookLeft, top = layout.lookTop;
  // Takes the top left pixel of each scaled block, so x and y are in pixels of the look.
  auto look = [&](int x, int y) { return sheet.at(left + x * scale, top + y * scale); };
  // The look shows through everywhere but under the few marks and labels.
  int marked = 0, wrong = 0;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 256; ++x) {
      const Rgb& shown = look(x, y);
      if (shown == Shown(FixtureLook(x, y))) continue;
      // A pixel that differs from the look must have one of the mark colours or the background.
      // Anything else counts as wrong. The limit below is 13312 / 50, so fewer than 266 marked
      // pixels of the 13312.
      bool mark = shown == kDoorColour || shown == kExitColour || shown == kFlameColour ||
                  shown == kBackground;
      ++(mark ? marked : wrong);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(marked, 256 * 52 / 50);
  // Door: a 16 x 8 box whose middle is x; exit: 8 x 8 above y; flame: 16 x 8
  // from its corner, as it points sideways.
  struct Mark {
    int x, y;
    Rgb colour;
  };
  // Each point is on the left edge of its object, halfway down: the door starts at 40 - 8 = 32 and
  // has its middle at 10 + 4 = 14.
  const Mark marks[] = {
      {40 - 8, 10 + 4, kDoorColour}, {200 - 4, 30 - 4, kExitColour}, {120, 20 + 4, kFlameColour}};
  for (const Mark& m : marks) {
    // The outline lies just outside the object, hence the - 1, which is one sheet pixel and not a
    // scaled one. For the door that is column left + 63.
    const Rgb& outline = sheet.at(left + m.x * scale - 1, top + m.y * scale);
    EXPECT_TRUE(outline == m.colour) << m.x << "," << m.y;
  }
  // The same flame on its other side: it covers the columns 120 to 135, so the first sheet pixel
  // behind it, at 136 * 2 = 272 from the left, belongs to the outline.
  const Rgb& flameRight = sheet.at(left + (120 + 16) * scale, top + 24 * scale);
  EXPECT_TRUE(flameRight == kFlameColour);
}

}  // namespace

namespace {

// The sheet of the pack built from `script`, and where its parts lie.
struct RenderedLevel {
  Picture sheet;
  SheetLayout layout{};
};

// Uses EXPECT throughout, as ASSERT returns without a value and can't be used in a function that
// returns one. After a failure the result may be partly empty, with the layout still all zeros, so
// callers check the sheet's size against the layout first.
RenderedLevel RenderOne(const ScratchDir& dir, const std::string& script, int scale) {
  RenderedLevel rendered;
  std::string pack = BuildPack(dir, {{"a.txt", kFixturePictures + script}});
  EXPECT_FALSE(pack.empty());
  ProgramRun render =
      RunPibpack({"render", pack, "-o", "out", "--scale", std::to_string(scale)}, dir.path());
  EXPECT_EQ(render.status, 0) << render.err;
  std::string error;
  EXPECT_TRUE(ReadPng(dir / "out/level01-sheet.png", &rendered.sheet, &error)) << error;
  LoadedPack loaded;
  EXPECT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  if (loaded.records.size() == 1)
    RenderSheet(loaded.records[0], {1, 1, ""}, scale, &rendered.layout);
  return rendered;
}

// Counts the pixels of exactly this colour in a rectangle; the right and bottom edges are not part
// of it. The rectangle must lie inside the picture, and an empty one gives 0.
int Count(const Picture& picture, int left, int top, int width, int height, Rgb colour) {
  int count = 0;
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) count += picture.at(x, y) == colour;
  return count;
}

TEST(RenderedSheet, AnObjectOffThePictureStaysInItsOwnPanel) {
  const int s = 2;
  ScratchDir dir;
  // The look has 52 rows, so a flame at y = 90 falls below it. The checks look for its colour in
  // the last six rows, 46 to 51, within the 16 columns from x = 120.
  RenderedLevel off =
      RenderOne(dir, "climber = 1\nflamex1 = 120\nflamey1 = 90\nflame1direction = left\n", s);
  const Picture& sheet = off.sheet;
  const SheetLayout& at = off.layout;
  ASSERT_EQ(sheet.width, at.width);
  ASSERT_EQ(sheet.height, at.height);
  // Pointed at from the bottom edge of the look and of the hardness picture
  // where the flame's columns meet it,
  for (int top : {at.lookTop, at.hardTop})
    EXPECT_GT(Count(sheet, at.lookLeft + 120 * s, top + 46 * s, 16 * s, 6 * s, kFlameColour), 0);
  // and nowhere else: not in the hardness picture above its edge, not in the frames.
  EXPECT_EQ(Count(sheet, at.hardLeft, at.hardTop, 256 * s, 40 * s, kFlameColour), 0);
  // From the top of the frames down to the end of the sheet, over its full width.
  EXPECT_EQ(Count(sheet, 0, at.framesTop, sheet.width, sheet.height - at.framesTop, kFlameColour),
            0);
  // The warning line below the frames.
  EXPECT_GT(Count(sheet, 0, at.framesTop, sheet.width, sheet.height - at.framesTop, kWarningColour),
            0);

  // A directory of its own, because RenderOne uses the same script and output names each time.
  ScratchDir cleanDir;
  // The counterpart with the flame at y = 20, inside the picture: the warning colour must then be
  // nowhere on the sheet, which shows that the warning above came from the position.
  RenderedLevel clean = RenderOne(cleanDir, "climber = 1\nflamex1 = 120\nflamey1 = 20\n", s);
  EXPECT_EQ(Count(clean.sheet, 0, 0, clean.sheet.width, clean.sheet.height, kWarningColour), 0);
}

}  // namespace

namespace {

// A PNG file's bit depth and colour type, from its header chunk.
struct PngHeader {
  int depth = -1, colourType = -1;
};

// Whether every chunk's checksum is right and the file ends with IEND.
bool ChunksAreSound(const std::string& bytes) {
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  std::size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = word(at);
    if (at + 12 + length > bytes.size()) return false;
    const auto* kind = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
    if (crc32(0, kind, 4 + length) != word(at + 8 + length)) return false;
    if (bytes.compare(at + 4, 4, "IEND") == 0) return at + 12 == bytes.size();
    at += 12 + length;
  }
  return false;
}

PngHeader HeaderOf(const std::string& bytes) {
  PngHeader header;
  if (bytes.size() >= 26 && bytes.compare(12, 4, "IHDR") == 0) {
    header.depth = static_cast<unsigned char>(bytes[24]);
    header.colourType = static_cast<unsigned char>(bytes[25]);
  }
  return header;
}

constexpr int kPaletteColourType = 3;

// A picture of `width` x `height` in `colours` colours, one after the other
// along the rows, drawn over a background that it covers everywhere (the
// background is the first colour when all 256 are drawn).
Picture Stripes(int width, int height, int colours) {
  auto colour = [](int n) {
    return Rgb{static_cast<unsigned char>(n), static_cast<unsigned char>(255 - n), 0x80};
  };
  Picture picture(width, height, colours < 256 ? Rgb{1, 2, 3} : colour(0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.Set(x, y, colour((x + y * width) % colours));
  return picture;
}

struct EncodingCase {
  const char* name;
  int width, height, colours;
  int depth;  ///< the smallest that holds the colours shown
  friend void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }
};

const EncodingCase kEncodings[] = {
    {"OneColour", 9, 3, 1, 1},          {"TwoColours", 13, 4, 2, 1},
    {"ThreeColours", 7, 5, 3, 2},       {"FourColours", 1, 9, 4, 2},
    {"FiveColours", 11, 6, 5, 4},       {"SixteenColours", 33, 8, 16, 4},
    {"SeventeenColours", 5, 40, 17, 8}, {"AllColours", 70, 20, 256, 8},
};

class Encoding : public testing::TestWithParam<EncodingCase> {};

// Rows of every width over the bytes' bit boundaries, and a background
// drawn over everywhere that takes no room in the palette.
TEST_P(Encoding, WritesTheSmallestPaletteAndReadsBackTheSamePixels) {
  const EncodingCase& c = GetParam();
  const Picture picture = c.colours == 1 ? Picture(c.width, c.height, Rgb{9, 8, 7})
                                         : Stripes(c.width, c.height, c.colours);
  std::string bytes;
  ASSERT_TRUE(EncodePng(picture, &bytes));
  EXPECT_TRUE(ChunksAreSound(bytes));
  const PngHeader header = HeaderOf(bytes);
  EXPECT_EQ(header.colourType, kPaletteColourType);
  EXPECT_EQ(header.depth, c.depth);
  ScratchDir dir;
  WriteFile(dir / "p.png", bytes);
  Picture read;
  std::string error;
  ASSERT_TRUE(ReadPng(dir / "p.png", &read, &error)) << error;
  EXPECT_TRUE(SamePixels(read, picture));
}

INSTANTIATE_TEST_SUITE_P(Pictures, Encoding, testing::ValuesIn(kEncodings), CaseName());

// Bands of `rows` rows of `picture`, each a picture of its own.
std::function<Picture(std::size_t)> BandsOf(const Picture& picture, int rows) {
  return [&picture, rows](std::size_t band) {
    const int top = static_cast<int>(band) * rows;
    Picture part(picture.width, top, std::min(rows, picture.height - top), picture.palette[0]);
    part.palette = picture.palette;
    part.Put(picture, 0, 0);
    return part;
  };
}

// A picture written in bands is the one written whole, whether its first
// bands decide the palette or leave it open (few colours: the next are
// looked at, some kept and the rest drawn again), and bands of another
// palette or that don't make up the picture are refused.
TEST(EncodingInBands, WritesThePictureItsBandsMakeUp) {
  for (const EncodingCase& c : kEncodings)
    for (int rows : {1, 2, 3, 5, 1000}) {
      const Picture picture = c.colours == 1 ? Picture(c.width, c.height, Rgb{9, 8, 7})
                                             : Stripes(c.width, c.height, c.colours);
      const std::size_t bands = (c.height + rows - 1) / rows;
      std::size_t drawn = 0;
      const auto draw = BandsOf(picture, rows);
      auto counted = [&](std::size_t band) {
        ++drawn;
        return draw(band);
      };
      std::string whole, banded;
      ASSERT_TRUE(EncodePng(picture, &whole));
      ASSERT_TRUE(EncodePngBands(c.width, c.height, bands, counted, &banded)) << c.name;
      EXPECT_EQ(banded, whole) << c.name << ", bands of " << rows;
      // A band looked at and dropped is drawn again; the first two are kept.
      EXPECT_LE(drawn, std::max(bands, 2 * bands - 2)) << c.name;
    }
  const Picture picture = Stripes(9, 6, 5);
  std::string bytes;
  EXPECT_FALSE(EncodePngBands(9, 6, 2, BandsOf(picture, 2), &bytes)) << "rows left out";
  EXPECT_FALSE(EncodePngBands(9, 5, 3, BandsOf(picture, 2), &bytes)) << "rows too many";
  const auto recoloured = [&](std::size_t band) {
    Picture part = BandsOf(picture, 2)(band);
    if (band == 1) std::swap(part.palette[1], part.palette[2]);
    return part;
  };
  EXPECT_FALSE(EncodePngBands(9, 6, 3, recoloured, &bytes)) << "another palette";
}

// The bands of `rows` rows that `draw(top, rows)` gives, put together.
template <typename Draw>
Picture FromBands(int width, int height, int rows, Draw draw) {
  Picture whole(width, height, Rgb{});
  for (int top = 0; top < height; top += rows) {
    const Picture band = draw(top, rows);
    EXPECT_EQ(band.top, top);
    EXPECT_EQ(band.height, std::min(rows, height - top));
    if (top == 0) whole.palette = band.palette;
    EXPECT_EQ(band.palette, whole.palette);
    whole.Put(band, 0, 0);
  }
  return whole;
}

// A sheet and an overview drawn a band at a time are the pictures drawn
// whole, whatever the bands cut: text, panels, marks and arrows off the
// picture's edge, warnings.
TEST(RenderedInBands, AreThePicturesDrawnWhole) {
  ScratchDir dir;
  std::string pack = BuildPack(
      dir, {{"a.txt", std::string(kFixturePictures) +
                          "next = b.txt\nstartx1 = 40\nstarty1 = 0\nflamex1 = 120\nflamey1 = 90\n"
                          "flame1direction = left\n"},
            {"b.txt", std::string(kFixturePictures) + "description = Second\nflamex1 = 250\n"}});
  ASSERT_FALSE(pack.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  ASSERT_EQ(loaded.records.size(), 2u);
  for (int scale : {1, 3, 16})
    for (int rows : {1, 7, 100, 100000}) {
      if (scale == 16 && rows == 1) continue;  // thousands of bands tell nothing more
      for (int i = 0; i < 2; ++i) {
        const Record& record = loaded.records[i];
        const SheetTitle title{i + 1, 2, "AB"};
        const Picture sheet = RenderSheet(record, title, scale);
        const Picture banded = FromBands(sheet.width, sheet.height, rows, [&](int top, int n) {
          return RenderSheetBand(record, title, scale, top, n);
        });
        EXPECT_EQ(banded.palette, sheet.palette);
        EXPECT_TRUE(banded.pixels == sheet.pixels)
            << "level " << i + 1 << " at scale " << scale << ", bands of " << rows;
      }
      const Overview overview(loaded.records, "AB", scale);
      const Picture whole = overview.Draw(0, overview.height());
      ASSERT_EQ(whole.width, overview.width());
      ASSERT_EQ(whole.height, overview.height());
      const Picture banded = FromBands(whole.width, whole.height, rows,
                                       [&](int top, int n) { return overview.Draw(top, n); });
      EXPECT_TRUE(banded.pixels == whole.pixels)
          << "overview at scale " << scale << ", bands of " << rows;
    }
}

// A scale at which a picture would have more pixels than a picture may is
// refused, naming the largest scale that fits, or that none does.
TEST(RefusedScale, NamesTheLargestThatFits) {
  ScratchDir dir;
  std::string pack = BuildPack(dir, {{"a.txt", kFixturePictures}});
  ASSERT_FALSE(pack.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  const SheetTitle title{1, 1, ""};
  auto at = [&](int scale) {
    return std::vector<PictureSize>{SheetSize(loaded.records[0], title, scale)};
  };
  // The largest sheet a render can make fits with room to spare.
  const PictureSize largest = SheetSize(loaded.records[0], title, 16);
  EXPECT_EQ(RefuseScale(at(16), 16, at), "");
  EXPECT_LT(largest.pixels(), kMostPixels * 3 / 4);
  const std::size_t eight = SheetSize(loaded.records[0], title, 8).pixels();
  struct Case {
    int scale;
    std::size_t most;
    std::string said;  ///< empty when the scale is not refused
  };
  const Case cases[] = {
      {8, eight, ""},
      {9, eight, "--scale 8 is the largest that fits"},
      {16, eight, "--scale 8 is the largest that fits"},
      {1, SheetSize(loaded.records[0], title, 1).pixels() - 1, "no scale fits"},
  };
  for (const Case& c : cases) {
    const std::string refusal = RefuseScale(at(c.scale), c.scale, at, c.most);
    if (c.said.empty()) {
      EXPECT_EQ(refusal, "") << c.scale;
      continue;
    }
    const PictureSize size = at(c.scale)[0];
    EXPECT_EQ(refusal.find("--scale " + std::to_string(c.scale) + ": a picture would be " +
                           std::to_string(size.width) + " x " + std::to_string(size.height)),
              0u)
        << refusal;
    EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
  }
}

// Every picture of a render, read back, is what the drawing made in memory.
TEST(RenderedFiles, AreThePicturesDrawnInPaletteFiles) {
  ScratchDir dir;
  std::string pack = BuildPack(
      dir, {{"a.txt", std::string(kFixturePictures) + "next = b.txt\nstartx1 = 40\nstarty1 = 10\n"},
            {"b.txt", std::string(kFixturePictures) + "description = Second\nflamex1 = 250\n"}});
  ASSERT_FALSE(pack.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  ASSERT_EQ(loaded.records.size(), 2u);
  const std::string name = VariableName(loaded.header);
  for (int scale : {1, 3}) {
    const std::string out = dir / ("s" + std::to_string(scale));
    ProgramRun render =
        RunPibpack({"render", pack, "-o", out, "--scale", std::to_string(scale)}, dir.path());
    ASSERT_EQ(render.status, 0) << render.err;
    std::map<std::string, Picture> drawn = {
        {"overview.png", RenderOverview(loaded.records, name, scale)}};
    for (int i = 0; i < 2; ++i) {
      const Record& record = loaded.records[i];
      const std::string stem = "level0" + std::to_string(i + 1);
      drawn[stem + "-look.png"] = RenderLook(record, scale);
      drawn[stem + "-hard.png"] = RenderHardness(record, scale);
      drawn[stem + "-anim.png"] = RenderFrames(record, scale);
      drawn[stem + "-sheet.png"] = RenderSheet(record, {i + 1, 2, name}, scale);
    }
    ASSERT_EQ(ListDirectory(out).size(), drawn.size());
    for (const auto& [file, picture] : drawn) {
      const std::string path = out + "/" + file;
      EXPECT_EQ(HeaderOf(ReadFile(path)).colourType, kPaletteColourType) << path;
      Picture read;
      ASSERT_TRUE(ReadPng(path, &read, &error)) << error;
      EXPECT_TRUE(SamePixels(read, picture)) << path;
    }
    // The look shows the calculator's four shades, the hardness two.
    EXPECT_EQ(HeaderOf(ReadFile(out + "/level01-look.png")).depth, 2);
    EXPECT_EQ(HeaderOf(ReadFile(out + "/level01-hard.png")).depth, 1);
  }
}

// A render over the last one's sheets (as the watch's is) replaces only the
// pictures whose level changed, and the overview when its line does.
TEST(RenderAgain, ReplacesOnlyThePicturesThatChanged) {
  ScratchDir dir;
  auto chain = [](const char* second) {
    return std::vector<std::pair<std::string, std::string>>{
        {"a.txt", std::string(kFixturePictures) + "next = b.txt\n"},
        {"b.txt", std::string(kFixturePictures) + "builder = 1\n" + second + "next = c.txt\n"},
        {"c.txt", std::string(kFixturePictures) + "climber = 2\n"}};
  };
  const std::string out = dir / "sheets";
  std::string pack = BuildPack(dir, chain("description = Before\n"));
  ASSERT_FALSE(pack.empty());
  ASSERT_EQ(RunPibpack({"render", pack, "-o", out}, dir.path()).status, 0);
  const auto first = Inodes(out);
  ASSERT_EQ(first.size(), 13u);

  struct Change {
    const char* second;  ///< the second level's lines
    std::vector<std::string> replaced;
  };
  const Change changes[] = {
      {"description = Before\n", {}},
      {"description = Before\nclimber = 9\n", {"level02-sheet.png"}},
      {"description = After\nclimber = 9\n", {"level02-sheet.png", "overview.png"}},
  };
  auto before = first;
  for (const Change& change : changes) {
    pack = BuildPack(dir, chain(change.second));
    ASSERT_FALSE(pack.empty());
    ProgramRun again = RunPibpack({"render", pack, "-o", out, "--force"}, dir.path());
    ASSERT_EQ(again.status, 0) << again.err;
    const auto after = Inodes(out);
    EXPECT_EQ(Replaced(before, after), change.replaced) << change.second;
    EXPECT_EQ(after.size(), first.size());
    before = after;
  }
}
// Built with AddressSanitizer, pibpack keeps freed memory in quarantine:
// its peak then tells nothing of the render's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The peak resident memory of a run of pibpack in kB (the kernel's count for
// a child that has ended), or -1 when it did not end with status 0. The
// count includes what the test held when it forked: ctest runs each test in
// a process of its own, which holds little by then.
long PeakKilobytes(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(PIBPACK_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(PIBPACK_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status))
    return -1;
  return usage.ru_maxrss;
}

// The largest scale's render of many levels holds a bounded part of them at
// once, and each sheet is drawn and written a band at a time: a render of
// one level holds fewer bytes than its sheet has pixels, a render of forty
// stays under 64 MB; the files are all there.
TEST(RenderMemory, StaysBoundedAtTheLargestScale) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's quarantine keeps freed memory";
  ScratchDir dir;
  std::string pack = BuildPack(dir, {{"a.txt", kFixturePictures}});
  ASSERT_FALSE(pack.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(pack, &loaded, &error)) << error;
  const std::vector<BYTE> record(loaded.records[0].begin(),
                                 loaded.records[0].begin() + kRecordSize);
  const std::string many = dir / "many.86s";
  WriteRecordsAsPack(many, std::vector<std::vector<BYTE>>(40, record), "MANY");
  const long sheetKilobytes =
      static_cast<long>(SheetSize(loaded.records[0], {1, 40, "MANY"}, 16).pixels() / 1024);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::size_t files;
    long mostKilobytes;
  };
  const Case cases[] = {
      {"one level", {"--level", "1"}, 4, sheetKilobytes},
      {"forty levels", {}, 40 * 4 + 1, 64 * 1024},
  };
  for (const Case& c : cases) {
    const std::string out = dir / ("sheets-" + std::to_string(c.files));
    std::vector<std::string> args{"render", many, "-o", out, "--scale", "16"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const long peak = PeakKilobytes(args);
    EXPECT_GT(peak, 0) << c.name << ": the render failed";
    EXPECT_LT(peak, c.mostKilobytes) << c.name << ": peak resident kB";
    EXPECT_EQ(ListDirectory(out).size(), c.files) << c.name;
  }
}

}  // namespace
