// pibpack hardness: the hardness picture a rule derives from a look picture.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "commands.h"
#include "image/bitmap.h"
#include "image/bmpwrite.h"
#include "image/hardness_rule.h"
#include "image/shadefile.h"
#include "writefiles.h"

namespace {

// Derives a hardness bitmap from a look picture and, on request, measures how far it agrees with a
// given hardness picture. RunHardness settles the rule and the file names first, then reads the
// pictures into static buffers of one byte a pixel, derives the hardness, writes the BMP and only
// then reports the agreement on standard error. It returns 2 for a bad --solid and 1 for a clash
// of names or a failed read or write.
constexpr std::size_t kPixels = std::size_t{kPictureWidth} * kPictureHeight;

// Reads a 256 x 52 picture as a build reads the look; its warnings and, on
// failure, the reason go to standard error.
bool ReadLevelPicture(const std::string& path, BYTE* shades) {
  static ShadeFileFindings found;
  const bool read = ReadPictureShades(path.c_str(), kPictureWidth, kPictureHeight, shades, &found);
  std::string warnings = found.warnings;
  // Prints one complaint for each line that ends in a line break: "a\nb\n" gives two.
  for (std::size_t at = 0, end; (end = warnings.find('\n', at)) != std::string::npos; at = end + 1)
    Complain("warning: " + warnings.substr(at, end - at));
  if (!read) Complain(found.error);
  return read;
}

// True when `out` names the same file as `input`.
bool SameFile(const std::string& out, const std::string& input) {
  // With the error argument an output that does not exist yet raises no exception and counts as
  // another file. Links are followed, so a link to the input counts as the input.
  std::error_code error;
  return std::filesystem::equivalent(out, input, error) && !error;
}

}  // namespace

int RunHardness(const std::string& look, const std::string& solid, const std::string& compare,
                const std::string& out) {
  HardnessRule rule = kDefaultHardnessRule;
  char bad[64];
  if (!solid.empty() && !ParseHardnessRule(solid.c_str(), &rule, bad, sizeof bad)) {
    Complain("--solid: \"" + std::string(bad) +
             "\" is no shade; give black, dark, light and white, separated by commas, or none");
    return 2;
  }
  for (const std::string* input : {&look, &compare})
    if (!input->empty() && SameFile(out, *input)) {
      Complain("\"" + out + "\" is the picture \"" + *input +
               "\" that is read; write the hardness to a file of its own");
      return 1;
    }
  static BYTE lookShades[kPixels], hardness[kPixels], given[kPixels];
  if (!ReadLevelPicture(look, lookShades)) return 1;
  if (!compare.empty() && !ReadLevelPicture(compare, given)) return 1;
  DeriveHardness(lookShades, kPixels, rule, hardness);
  std::string bmp(BMPFileSize(kPictureWidth, kPictureHeight), '\0');
  WriteBMP(hardness, kPictureWidth, kPictureHeight, reinterpret_cast<BYTE*>(bmp.data()));
  std::string error;
  if (!WriteFileSafely(out, bmp, &error)) {
    Complain(error);
    return 1;
  }
  if (!compare.empty()) {
    const std::size_t same = CountHardnessAgreement(hardness, given, kPixels);
    char share[32];
    // Multiplying by 100.0 first keeps the division out of integers: 6656 of the 13312 pixels
    // gives "50.0 %".
    std::snprintf(share, sizeof share, "%.1f %%", 100.0 * same / kPixels);
    Complain("the rule agrees with \"" + compare + "\" on " + std::to_string(same) + " of " +
             std::to_string(kPixels) + " pixels (" + share + ")");
  }
  return 0;
}
