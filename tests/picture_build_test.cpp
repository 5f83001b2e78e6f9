// Whole builds from pictures read by colour: the example level saved as
// ImageMagick, Pillow and the rarer BMP forms have it builds the pack of its
// exact 16-colour files, with the same console texts and nothing added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_forms.h"
#include "case_name.h"
#include "png_forms.h"
#include "test_support.h"

namespace {

// A level's three picture files, as bytes.
struct Pictures {
  // BuildPictures saves these as look.pic, hard.pic and anim.pic whatever they hold, so only the
  // bytes can tell a BMP from a PNG.
  std::string look, hard, anim;
};

struct Built {
  int status;
  std::string output, errors, pack;
};

// Each call builds in a ScratchDir of its own but under the same file names, so the console texts
// of two builds can be compared byte for byte.
Built BuildPictures(const Pictures& pictures) {
  ScratchDir dir;
  WriteFile(dir / "look.pic", pictures.look);
  WriteFile(dir / "hard.pic", pictures.hard);
  WriteFile(dir / "anim.pic", pictures.anim);
  WriteFile(dir / "level.txt", "lookbmp = look.pic\nhardbmp = hard.pic\nanimbmp = anim.pic\n");
  // The errors are kept apart from the output because tests compare them from their first
  // character.
  RunResult run = RunPiblev({"level.txt", "pack.86s"}, dir.path(), "", {.separateErrors = true});
  return {run.status, run.output, run.errors, ReadFile(dir / "pack.86s")};
}

// Example level 1's pictures: exact 16-colour files in the four shades.
Pictures Example() {
  return {ReadFile(SourcePath("examples/level1-look.bmp")),
          ReadFile(SourcePath("examples/level1-hard.bmp")),
          ReadFile(SourcePath("examples/level1-anim.bmp"))};
}

// The reference build runs once, at the first call, and later calls in the same process share its
// result. A failed build would be kept too, so ExpectTheExamplePack checks it before comparing.
const Built& ExamplePack() {
  static const Built built = BuildPictures(Example());
  return built;
}

void ExpectTheExamplePack(const Built& built) {
  const Built& expected = ExamplePack();
  // These two checks come first: if the reference build failed, a picture failing in the same way
  // would otherwise match it, empty pack against empty pack. ASSERT leaves only this function,
  // which must therefore return void.
  ASSERT_EQ(expected.status, 0) << expected.errors;
  ASSERT_FALSE(expected.pack.empty());
  EXPECT_EQ(built.status, 0) << built.errors;
  // Nothing but the build's summary, which has no warning to count.
  EXPECT_NE(expected.errors.find("; 0 warnings\n"), std::string::npos) << expected.errors;
  EXPECT_EQ(built.errors, expected.errors);
  EXPECT_EQ(built.output, expected.output);
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two binary
  // packs.
  EXPECT_TRUE(built.pack == expected.pack) << "the pack differs from the exact files' pack";
}

// The forms in tests/fixtures/pictures (made by tests/fixtures/make-pictures.py).
struct ToolForm {
  // The start of the fixture's file name: form "im-bmp1" with ext "bmp" gives im-bmp1-hard.bmp.
  const char* form;
  const char* ext;
  bool hardOnly;  // two-colour forms: the hardness map alone
};

// GoogleTest finds this by the argument's namespace and prints the form's name in place of the
// struct's raw bytes.
void PrintTo(const ToolForm& f, std::ostream* os) { *os << f.form; }

// A new row needs its -hard file in the fixtures, and the -look and -anim files too unless
// hardOnly is true.
const ToolForm kToolForms[] = {
    {"im-bmp4-v5", "bmp", false},
    {"im-bmp24-v5", "bmp", false},
    {"im-bmp24-v3", "bmp", false},
    {"im-bmp32-v5", "bmp", false},
    {"im-bmp16-565", "bmp", false},
    {"im-bmp16-555", "bmp", false},
    {"im-bmp8-rle8-v5", "bmp", false},
    {"im-bmp8-rle8-v3", "bmp", false},
    {"im-bmp4-os2", "bmp", false},
    {"im-bmp24-os2", "bmp", false},
    {"im-bmp1", "bmp", true},
    {"im-png-grey", "png", false},
    {"im-png-grey16", "png", false},
    {"im-png8", "png", false},
    {"im-png24", "png", false},
    {"im-png32-alpha", "png", false},
    {"im-png48", "png", false},
    {"im-png64-alpha", "png", false},
    {"im-png-interlaced", "png", false},
    {"im-png1", "png", true},
    {"imwin-bmp4-v5", "bmp", false},
    {"imwin-bmp24-v3", "bmp", false},
    {"imwin-bmp16-565", "bmp", false},
    {"imwin-bmp8-rle8", "bmp", false},
    {"imwin-png-grey", "png", false},
    {"imwin-png24", "png", false},
    {"pil-bmp8-p", "bmp", false},
    {"pil-bmp8-l", "bmp", false},
    {"pil-bmp24", "bmp", false},
    {"pil-bmp32-alpha", "bmp", false},
    {"pil-bmp1", "bmp", true},
    {"pil-png-p", "png", false},
    {"pil-png-p-shuffled", "png", false},
    {"pil-png-l", "png", false},
    {"pil-png-la", "png", false},
    {"pil-png-rgb", "png", false},
    {"pil-png-rgba", "png", false},
    {"pil-png-i16", "png", false},
    {"pil-png-1", "png", true},
    {"pil-bmp8-shuffled", "bmp", false},
    {"pilwin-bmp8-shuffled", "bmp", false},
    {"pilwin-png-rgb", "png", false},
    {"pilwin-bmp24", "bmp", false},
};

class ToolPictures : public testing::TestWithParam<ToolForm> {};

TEST_P(ToolPictures, BuildThePackOfTheExactFiles) {
  const ToolForm& f = GetParam();
  // A missing or empty fixture is reported here with its path. EXPECT is used because ASSERT can't
  // stand in a function that returns a value.
  auto fixture = [&](const char* picture) {
    std::string path =
        SourcePath(std::string("tests/fixtures/pictures/") + f.form + "-" + picture + "." + f.ext);
    std::string bytes = ReadFile(path);
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
  };
  // Starting from the exact files leaves look and anim valid for the two-colour forms, which
  // replace hard alone.
  Pictures pictures = Example();
  pictures.hard = fixture("hard");
  if (!f.hardOnly) {
    pictures.look = fixture("look");
    pictures.anim = fixture("anim");
  }
  ExpectTheExamplePack(BuildPictures(pictures));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolPictures, testing::ValuesIn(kToolForms), CaseName());

// The BMP forms that tools seldom write, written here.
struct RareForm {
  const char* name;
  BmpForm form;
  bool hardOnly = false;
  bool clearWhite = false;  // white as transparent black, to be told by its alpha alone
};

void PrintTo(const RareForm& f, std::ostream* os) { *os << f.name; }

// Four greys in equal steps of 0x55: 0, 85, 170 and 255 in every channel.
constexpr std::uint32_t kBlack = 0, kDark = 0x555555, kLight = 0xAAAAAA, kWhite = 0xFFFFFF;

// Fields left out of a form keep BmpForm's defaults. The two flags after a form are hardOnly and
// clearWhite; clearWhite is set only where the fourth mask, alpha, is not 0, since without alpha
// the white would be lost. In the 16-entry table, 1 to 12 are fillers that are no shade.
const RareForm kRareForms[] = {
    {"RLE4", {.bits = 4, .compression = 2}},
    {"RLE8", {.bits = 8, .compression = 1}},
    {"RLE8 in a V5 header", {.headerSize = 124, .bits = 8, .compression = 1}},
    {"top-down 24-bit", {.bits = 24, .topDown = true}},
    {"top-down 4-bit at byte 118",
     {.bits = 4,
      .topDown = true,
      .table = {kBlack, kDark, kLight, kWhite, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
    {"top-down 8-bit in a V5 header", {.headerSize = 124, .bits = 8, .topDown = true}},
    {"top-down 32-bit bit fields in a V4 header",
     {.headerSize = 108,
      .bits = 32,
      .compression = 3,
      .topDown = true,
      .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
     false,
     true},
    {"32-bit, the fourth byte 0", {.bits = 32}},
    {"16-bit 5-5-5 without masks", {.bits = 16}},
    {"16-bit 5-6-5 masks behind the header",
     {.bits = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F, 0}}},
    {"32-bit masks with alpha behind the header",
     {.bits = 32, .compression = 6, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
     false,
     true},
    {"16-bit 4-4-4-4 with alpha in a V4 header",
     {.headerSize = 108, .bits = 16, .compression = 3, .masks = {0xF00, 0xF0, 0xF, 0xF000}},
     false,
     true},
    {"32-bit masks in a 52-byte header",
     {.headerSize = 52, .bits = 32, .compression = 3, .masks = {0xFF00, 0xFF0000, 0xFF000000, 0}}},
    {"32-bit masks with alpha in a 56-byte header",
     {.headerSize = 56,
      .bits = 32,
      .compression = 3,
      .masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
     false,
     true},
    {"2-bit", {.bits = 2}},
    {"8-bit OS/2 2.x header", {.headerSize = 64, .bits = 8}},
    {"24-bit short OS/2 2.x header", {.headerSize = 16, .bits = 24}},
    {"8-bit OS/2 core header", {.headerSize = 12, .bits = 8}},
    {"1-bit OS/2 core header", {.headerSize = 12, .bits = 1}, true},
    {"1-bit, the table's length not given", {.bits = 1, .countTable = false}, true},
    {"8-bit, four colours and a gap before the pixels", {.bits = 8, .gap = 10}},
    {"4-bit V4 header, a shuffled table",
     {.headerSize = 108, .bits = 4, .table = {kWhite, 0xFF0000, kLight, 0x00FF00, kBlack, kDark}}},
};

// Example level 1's pictures in colours, as a designer's tool holds them.
ColourPicture ExampleColours(const std::string& picture, int width, int height, bool clearWhite) {
  // Width and height are passed by the caller and must be the file's own: 256 x 52 for look and
  // hard, 72 x 8 for anim.
  ColourPicture colours =
      ColoursOfExactBmp(ReadFile(SourcePath("examples/level1-" + picture + ".bmp")), width, height);
  // Pixels are four bytes, RGBA. White (255, 255, 255) becomes (0, 0, 0, 0), the same colour as
  // black, so a reader that ignores alpha would build a different pack.
  if (clearWhite)
    for (std::size_t i = 0; i < colours.rgba.size(); i += 4)
      if (colours.rgba[i] == 255 && colours.rgba[i + 1] == 255 && colours.rgba[i + 2] == 255)
        for (int c = 0; c < 4; ++c) colours.rgba[i + c] = 0;
  return colours;
}

class RarePictures : public testing::TestWithParam<RareForm> {};

TEST_P(RarePictures, BuildThePackOfTheExactFiles) {
  const RareForm& f = GetParam();
  Pictures pictures = Example();
  // The exact file is decoded to colours and encoded again in the row's form, so the pixels stay
  // those of the reference and only the way they are stored differs.
  pictures.hard = EncodeBmp(ExampleColours("hard", 256, 52, f.clearWhite), f.form);
  if (!f.hardOnly) {
    pictures.look = EncodeBmp(ExampleColours("look", 256, 52, f.clearWhite), f.form);
    pictures.anim = EncodeBmp(ExampleColours("anim", 72, 8, f.clearWhite), f.form);
  }
  ExpectTheExamplePack(BuildPictures(pictures));
}

INSTANTIATE_TEST_SUITE_P(Written, RarePictures, testing::ValuesIn(kRareForms), CaseName());

// Colours that are no shade are read by brightness, and one warning a
// picture counts them.
TEST(ColourPictures, OtherColoursAreReadByBrightnessWithAWarning) {
  ColourPicture look = ExampleColours("look", 256, 52, false);
  std::string exact = Example().look;
  // Red for dark grey, yellow for light grey; pure blue is black.
  int changed = 0;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 256; ++x) {
      // Rows follow each other without padding: x = 3, y = 2 starts at byte 4 * (2 * 256 + 3) =
      // 2060.
      std::uint8_t* p = &look.rgba[4 * (std::size_t(y) * 256 + x)];
      // By the common weights 0.299, 0.587 and 0.114, red comes to about 69, nearest to 85; yellow
      // to about 204, nearest to 170; blue to about 29, nearest to 0.
      const std::uint8_t kRed[3] = {230, 0, 0}, kYellow[3] = {230, 230, 0}, kBlue[3] = {0, 0, 255};
      // The first channel is enough to tell the shade, as the shades are greys. Black from x = 100
      // on stays exact, as white does, and neither is counted.
      const std::uint8_t* to = p[0] == 85             ? kRed
                               : p[0] == 170          ? kYellow
                               : p[0] == 0 && x < 100 ? kBlue
                                                      : nullptr;
      if (!to) continue;
      std::copy(to, to + 3, p);
      ++changed;
    }
  // Makes sure the example really holds enough greys and black for the replacement to test
  // something.
  ASSERT_GT(changed, 1000);
  Pictures pictures = Example();
  // 24-bit pixels hold the new colours directly, with no table to fit them in.
  pictures.look = EncodeBmp(look, {.bits = 24});
  Built built = BuildPictures(pictures);
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.output, ExamplePack().output);
  EXPECT_TRUE(built.pack == ExamplePack().pack);
  // The count must match the replaced pixels exactly; 13312 is 256 * 52.
  const std::string warning = "level.txt:1:11: warning: \"look.pic\": " + std::to_string(changed) +
                              " of 13312 pixels are in no game shade: read by brightness "
                              "(README: \"Four shades\")\n";
  EXPECT_LT(warning.size(), 128u) << "one short line";
  // The section it names is the README's recipe.
  const std::size_t named = built.errors.find("(README: \"");
  ASSERT_NE(named, std::string::npos) << built.errors;
  // 10 is the length of the searched text, from the bracket to the opening quote, so the section
  // name starts right behind it.
  const std::size_t from = named + 10, to = built.errors.find('"', from);
  const std::string section = built.errors.substr(from, to - from);
  const std::string readme = ReadFile(SourcePath("README.md"));
  // The line breaks on both sides make the whole heading match, not a longer one that starts the
  // same.
  const std::size_t at = readme.find("\n### " + section + "\n");
  ASSERT_NE(at, std::string::npos) << section;
  // The section ends at the next line starting with #. Searching from at + 1 steps over the line
  // break before its own heading; if no such line follows, substr stops at the end of the file.
  const std::string recipe = readme.substr(at, readme.find("\n#", at + 1) - at);
  for (const char* tool : {"ImageMagick", "GIMP", "-remap"})
    EXPECT_NE(recipe.find(tool), std::string::npos) << tool;
  // The warning must be the very first text, before the summary searched for behind it.
  EXPECT_EQ(built.errors.substr(0, warning.size()), warning);
  // Then the summary, which counts it.
  EXPECT_NE(built.errors.find("; 1 warning\n", warning.size()), std::string::npos) << built.errors;
}

// A PNG of 1 MB whose image data inflates to 1 GiB is refused as soon as
// its data passes the picture's size (png_test.cpp measures the memory).
TEST(ColourPictures, ADecompressionBombIsRefused) {
  Pictures pictures = Example();
  // An 8-bit greyscale header with the look picture's proper size, so only the image data is at
  // odds with it.
  pictures.look = Png(PngHeader(256, 52, 8, 0), "", ZlibBomb());
  ASSERT_GT(pictures.look.size(), 1000000u);
  ASSERT_LT(pictures.look.size(), std::size_t{1} << 20);  // a whole picture file
  Built built = BuildPictures(pictures);
  EXPECT_EQ(built.status, 1);
  // Only the first line is compared. 13364 is 52 rows of 256 pixel bytes plus one filter byte
  // each: 52 * 257.
  EXPECT_EQ(built.errors.substr(0, built.errors.find('\n') + 1),
            "level.txt:1:11: error: \"look.pic\": can't read this PNG picture: its image data "
            "inflates to more than the 13364 bytes of its 256 x 52 pixels\n");
  EXPECT_TRUE(built.pack.empty());
}

}  // namespace
