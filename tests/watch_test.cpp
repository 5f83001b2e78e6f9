// The watch's view of a build's console text.
#include "watch.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"

namespace {

// Passes console text through DropProgressTexts and compares what is left, once for each row of a
// table; PrintTo makes gtest show a row by its name rather than its raw bytes.
struct DropCase {
  const char* name;
  std::string text;
  std::string left;
  friend void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }
};

// The two cases with a cut fix the order in which the kinds are dropped. Taking "Compressing the
// data..." out of the first joins "Scan" and "ning script...", and the result stays because that
// kind was already dealt with.
const DropCase kDropCases[] = {
    {"progress texts", "Scanning script...\r\nwarning\nCompressing the data...\r\n", "warning\n"},
    {"each time it comes",
     "Testing for valid decompression...\r\nx\nTesting for valid decompression...\r\n", "x\n"},
    {"a text that only a cut forms stays when its kind came first",
     "Scan"
     "Compressing the data...\r\n"
     "ning script...\r\n",
     "Scanning script...\r\n"},
    {"a text that a cut forms goes when its kind comes later",
     "Compressing"
     "Scanning script...\r\n"
     " the data...\r\nend",
     "end"},
    {"the banner to its blank line", "PibblerZ level creator by someone (piblev 1)\n\n\rnext\n",
     "next\n"},
    {"a banner without its blank line, to the end", "a\nPibblerZ level creator by x\nb\n", "a\n"},
    {"nothing to drop", "File not found : \"x\"\n", "File not found : \"x\"\n"},
    {"empty", "", ""},
};

class DropProgress : public testing::TestWithParam<DropCase> {};

TEST_P(DropProgress, LeavesWhatIsOutOfTheOrdinary) {
  const DropCase& c = GetParam();
  std::string text = c.text;
  // The buffer is edited in place, and the return value is the length that remains.
  text.resize(DropProgressTexts(text.data(), text.size()));
  EXPECT_EQ(text, c.left);
}

INSTANTIATE_TEST_SUITE_P(Texts, DropProgress, testing::ValuesIn(kDropCases), CaseName());

}  // namespace
