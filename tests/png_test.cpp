// PNG pictures read alike on every platform (this file runs on Linux, under
// wine and in WebAssembly): the stored sample values, whatever gamma a file
// gives; a damaged file refused with its reason; the size read from the
// header before any image data is inflated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image/picture.h"
#include "png_forms.h"
#include "test_support.h"

namespace {

// ---- decoding -----------------------------------------------------------

struct Read {
  bool read;
  std::string shades;  // B black, D dark grey, L light grey, W white, rows top first
  PictureFindings found;
};

Read Decode(const std::string& file, int width, int height) {
  Read r{};
  std::vector<BYTE> shades(std::size_t(width) * height, 99);
  r.read =
      DecodePicture(reinterpret_cast<const BYTE*>(file.data()), file.size(),
                    static_cast<WORD>(width), static_cast<WORD>(height), shades.data(), &r.found);
  for (BYTE s : shades)
    r.shades += s == 0 ? 'B' : s == 8 ? 'D' : s == 7 ? 'L' : s == 15 ? 'W' : '?';
  return r;
}

// The fixtures' picture: bands of 64 columns of the greys 0, 85, 170 and 255,
// moved one band on from row to row.
std::string Bands() {
  std::string shades;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 256; ++x) shades += "BDLW"[(x / 64 + y) % 4];
  return shades;
}

std::string Fixture(const std::string& name) {
  return ReadFile(SourcePath("tests/fixtures/pictures/" + name));
}

// ---- the fixtures -------------------------------------------------------

struct FixtureCase {
  const char* file;
  PictureOutcome outcome;
  const char* detail;  // when it is not read
};

// Each reads as its stored samples, or is refused with the same reason, on
// every platform.
TEST(PngFixtures, ReadTheStoredSamplesOrSayWhyNot) {
  const FixtureCase cases[] = {
      {"png-grey8-gamma10.png", PictureOutcome::kRead, ""},
      {"png-grey8-gamma22.png", PictureOutcome::kRead, ""},
      {"png-grey16-gamma10.png", PictureOutcome::kRead, ""},
      {"png-grey16-gamma22.png", PictureOutcome::kRead, ""},
      {"png-grey16-interlaced.png", PictureOutcome::kRead, ""},
      {"png-palette2-trns.png", PictureOutcome::kRead, ""},
      {"png-rgb8-trns.png", PictureOutcome::kRead, ""},
      {"png-no-iend.png", PictureOutcome::kDamaged,
       "the file ends after 160 bytes, without the IEND chunk that ends a PNG file"},
      {"png-idat-crc.png", PictureOutcome::kDamaged,
       "its IDAT chunk at byte 33 fails its CRC-32 checksum (AAB17EAE stored, AAB07EAE computed)"},
  };
  const std::string bands = Bands();
  for (const FixtureCase& c : cases) {
    const std::string file = Fixture(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    const Read r = Decode(file, 256, 52);
    EXPECT_EQ(r.found.outcome, c.outcome) << c.file << ": " << r.found.detail;
    EXPECT_EQ(r.read, c.outcome == PictureOutcome::kRead) << c.file;
    if (c.outcome == PictureOutcome::kRead) {
      EXPECT_EQ(r.shades, bands) << c.file;
      EXPECT_EQ(r.found.offShades, 0u) << c.file;
    } else {
      EXPECT_STREQ(r.found.detail, c.detail) << c.file;
    }
  }
}

// The tools' PNG files of the example level read as its exact pictures.
TEST(PngFixtures, TheToolsFilesReadAsTheExactPictures) {
  int compared = 0;
  for (const std::string& name : ListDirectory(SourcePath("tests/fixtures/pictures"))) {
    if (name.substr(0, 4) == "png-" || name.size() < 9 || name.substr(name.size() - 4) != ".png")
      continue;
    const std::string picture = name.substr(name.size() - 8, 4);
    const int width = picture == "anim" ? 72 : 256, height = picture == "anim" ? 8 : 52;
    const Read exact =
        Decode(ReadFile(SourcePath("examples/level1-" + picture + ".bmp")), width, height);
    const Read r = Decode(Fixture(name), width, height);
    ASSERT_TRUE(exact.read);
    EXPECT_TRUE(r.read) << name << ": " << r.found.detail;
    EXPECT_EQ(r.shades, exact.shades) << name;
    ++compared;
  }
  EXPECT_GE(compared, 50);
}

// ---- files made here ----------------------------------------------------

struct MadeCase {
  const char* what;
  std::string file;
  PictureOutcome outcome;
  std::string detail;
};

std::string Hex(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// Every way a PNG file can fail, told by its reason.
TEST(PngDecoder, SaysWhyAFileCantBeRead) {
  const std::string grey = PngHeader(256, 52, 8, 0);
  const std::string rows = GreyRows(256, 52, 85);
  const std::string data = Zlib(rows);
  const std::string good = Png(grey, "", data);
  std::string badHeaderCrc = good;
  badHeaderCrc[32] ^= 1;
  const std::uint32_t headerCrc = Crc32("IHDR" + grey);
  std::string filter5 = rows;
  filter5[2 * 257] = 5;  // row 3
  std::string badAdler = Zlib(rows);
  badAdler.back() ^= 1;
  const std::string text = Chunk("tEXt", std::string("Title\0x", 7));
  std::string badText = text;
  badText.back() ^= 1;
  const std::uint32_t textCrc = Crc32(text.substr(4, text.size() - 8));
  const MadeCase cases[] = {
      {"the header's CRC", badHeaderCrc, PictureOutcome::kDamaged,
       "its IHDR chunk at byte 8 fails its CRC-32 checksum (" + Hex(headerCrc ^ 1) + " stored, " +
           Hex(headerCrc) + " computed)"},
      {"the CRC of a chunk that is not read", Png(grey, badText, data), PictureOutcome::kDamaged,
       "its tEXt chunk at byte 33 fails its CRC-32 checksum (" + Hex(textCrc ^ 1) + " stored, " +
           Hex(textCrc) + " computed)"},
      {"Apple's chunk before the header",
       kPngSignature + Chunk("CgBI", std::string("\x50\0 \x02", 4)) + good.substr(8),
       PictureOutcome::kDamaged, "its first chunk is CgBI, not IHDR"},
      {"no width", Png(PngHeader(0, 52, 8, 0), "", data), PictureOutcome::kDamaged,
       "its size is 0 x 52 pixels"},
      {"colour type 5", Png(PngHeader(256, 52, 8, 5), "", data), PictureOutcome::kDamaged,
       "colour type 5, which PNG does not have"},
      {"a 16-bit palette", Png(PngHeader(256, 52, 16, 3), "", data), PictureOutcome::kDamaged,
       "16-bit samples in colour type 3"},
      {"interlace method 2", Png(PngHeader(256, 52, 8, 0, 2), "", data), PictureOutcome::kDamaged,
       "compression method 0, filter method 0 and interlace method 2, of which PNG has 0, 0 and "
       "0 or 1"},
      {"another size", Png(PngHeader(300, 52, 8, 0), "", data), PictureOutcome::kWrongSize,
       "300 x 52 pixels"},
      {"another size, of a bomb", Png(PngHeader(65535, 65535, 16, 6), "", ZlibBomb()),
       PictureOutcome::kWrongSize, "65535 x 65535 pixels"},
      {"cut inside the image data", good.substr(0, 33 + 8 + 100), PictureOutcome::kDamaged,
       "the file ends inside its IDAT chunk, " + std::to_string(data.size() + 12 - 108) +
           " bytes short"},
      {"a critical chunk not known", Png(grey, Chunk("ZeRo", ""), data),
       PictureOutcome::kUnsupported, "a PNG picture with a ZeRo chunk, which piblev does not read"},
      {"a chunk type of no letters", Png(grey, Chunk(std::string("\x01\x02\x03\x04", 4), ""), data),
       PictureOutcome::kUnsupported,
       "a PNG picture with a 01 02 03 04 chunk, which piblev does not read"},
      {"a second header", Png(grey, Chunk("IHDR", grey), data), PictureOutcome::kDamaged,
       "it has a second IHDR chunk"},
      {"image data split by another chunk",
       Png(grey, "", data.substr(0, 50), text + Chunk("IDAT", data.substr(50)) + Chunk("IEND", "")),
       PictureOutcome::kDamaged,
       "its image data is split: other chunks lie between its IDAT chunks"},
      {"no image data", kPngSignature + Chunk("IHDR", grey) + Chunk("IEND", ""),
       PictureOutcome::kDamaged, "it has no image data (IDAT chunk)"},
      {"a palette picture without its palette", Png(PngHeader(256, 52, 8, 3), "", data),
       PictureOutcome::kDamaged, "it has no palette (PLTE chunk) before its image data"},
      {"a palette of 7 bytes", Png(PngHeader(256, 52, 8, 3), Chunk("PLTE", "1234567"), data),
       PictureOutcome::kDamaged, "its palette (PLTE chunk) of 7 bytes can't be used"},
      {"transparency with an alpha channel",
       Png(PngHeader(256, 52, 8, 4), Chunk("tRNS", "12"), data), PictureOutcome::kDamaged,
       "its transparency (tRNS chunk) of 2 bytes can't be used"},
      {"transparency after the image data",
       Png(grey, "", data, Chunk("tRNS", "12") + Chunk("IEND", "")), PictureOutcome::kDamaged,
       "its transparency (tRNS chunk) of 2 bytes can't be used"},
      {"more palette entries made transparent than it has",
       Png(PngHeader(256, 52, 8, 3), Chunk("PLTE", std::string(6, '\0')) + Chunk("tRNS", "123"),
           data),
       PictureOutcome::kDamaged, "its transparency (tRNS chunk) of 3 bytes can't be used"},
      {"no zlib stream", Png(grey, "", "\x78\x02" + data.substr(2)), PictureOutcome::kDamaged,
       "its image data can't be inflated (bad zlib header)"},
      {"a row short", Png(grey, "", Zlib(GreyRows(256, 51, 85))), PictureOutcome::kDamaged,
       "its image data inflates to 13107 of the 13364 bytes of its 256 x 52 pixels"},
      {"a byte too many", Png(grey, "", Zlib(rows + '\0')), PictureOutcome::kDamaged,
       "its image data inflates to more than the 13364 bytes of its 256 x 52 pixels"},
      {"a bomb: 1 MB that inflates to 1 GiB", Png(grey, "", ZlibBomb()), PictureOutcome::kDamaged,
       "its image data inflates to more than the 13364 bytes of its 256 x 52 pixels"},
      {"the zlib checksum", Png(grey, "", badAdler), PictureOutcome::kDamaged,
       "its image data fails its checksum (Adler-32) once inflated"},
      {"a filter PNG does not have", Png(grey, "", Zlib(filter5)), PictureOutcome::kDamaged,
       "row 3 of its image data has filter 5, which PNG does not have"},
  };
  for (const MadeCase& c : cases) {
    const Read r = Decode(c.file, 256, 52);
    EXPECT_FALSE(r.read) << c.what;
    EXPECT_EQ(r.found.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.found.detail, c.detail) << c.what;
  }
}

// What is no part of the picture is passed over: chunks not read, split
// image data, bytes after the end.
TEST(PngDecoder, ReadsWhatItDoesNotNeedAround) {
  const std::string grey = PngHeader(4, 2, 8, 0);
  const std::string data = Zlib(GreyRows(4, 2, 170));
  const std::string cases[] = {
      Png(grey, "", data),
      Png(grey, Chunk("gAMA", Be32(100000)) + Chunk("sRGB", "\0") + Chunk("tEXt", "a\0b"), data),
      Png(grey, "", data.substr(0, 3),
          Chunk("IDAT", "") + Chunk("IDAT", data.substr(3)) + Chunk("IEND", "") + "after the end"),
      Png(grey, Chunk("PLTE", std::string(6, '\x55')), data),  // a grey picture's suggested colours
  };
  for (const std::string& file : cases) {
    const Read r = Decode(file, 4, 2);
    EXPECT_TRUE(r.read) << r.found.detail;
    EXPECT_EQ(r.shades, "LLLLLLLL");
  }
}

// 16-bit samples are scaled to 8 bits and rounded, v x 255 / 65535, the
// 8-bit value a tool shows for them, not cut to their top byte: the shades'
// thresholds (43 and 224) tell the two apart.
TEST(PngDecoder, Scales16BitSamplesRounded) {
  struct Sample {
    std::uint16_t value;
    char shade;
  };
  const Sample samples[] = {
      {0x2AAA, 'B'},  // 42.498
      {0x2AAB, 'D'},  // 42.502, its top byte 42
      {0xE000, 'L'},  // 223.128, its top byte 224
      {0xE07F, 'W'},  // 223.623
      {0x5555, 'D'},  // 85 exactly
  };
  std::string raw(1, '\0'), expected;
  for (const Sample& s : samples) {
    raw += static_cast<char>(s.value >> 8);
    raw += static_cast<char>(s.value & 0xFF);
    expected += s.shade;
  }
  const int count = static_cast<int>(std::size(samples));
  const Read r = Decode(Png(PngHeader(count, 1, 16, 0), "", Zlib(raw)), count, 1);
  EXPECT_TRUE(r.read) << r.found.detail;
  EXPECT_EQ(r.shades, expected);
  EXPECT_EQ(r.found.offShades, 4u);
}

#ifdef __linux__
// A line of the process's status in /proc, in KiB.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// The decoder holds a few megabytes at most, whatever the file: a bomb of
// 1 MB that inflates to 1 GiB raises the process's peak by little. (Linux
// alone can reset the peak, VmHWM.)
TEST(PngDecoder, HoldsLittleMemoryForABomb) {
  const std::string bomb = Png(PngHeader(256, 52, 8, 0), "", ZlibBomb());
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS:");
  ASSERT_GT(before, 0);
  ASSERT_LE(StatusKb("VmHWM:"), before + 1024) << "the peak was not reset";
  const Read r = Decode(bomb, 256, 52);
  EXPECT_EQ(r.found.outcome, PictureOutcome::kDamaged);
  EXPECT_LT(StatusKb("VmHWM:") - before, 16 * 1024);
}
#endif

}  // namespace
