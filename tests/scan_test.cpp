// The reading primitives the script syntax rests on.
#include <gtest/gtest.h>

#include <string>

#include "scan.h"
#include "test_support.h"

namespace {

// What is left of a stream, read to its end.
std::string Rest(std::FILE* stream) {
  std::string rest;
  for (int c; (c = std::getc(stream)) != EOF;) rest += static_cast<char>(c);
  return rest;
}

struct TextScanCase {
  const char* input;
  const char* format;
  int result;
  const char* text;  // text buffer afterwards; it starts as "old"
  const char* rest;  // input left unread
};

class TextScan : public testing::TestWithParam<TextScanCase> {};

TEST_P(TextScan, StoresAndStopsWhereExpected) {
  const TextScanCase& c = GetParam();
  std::FILE* stream = OpenText(c.input);
  char text[256] = "old";
  EXPECT_EQ(ScanFormat(stream, c.format, text, sizeof text, nullptr), c.result);
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(Rest(stream), c.rest);
  std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextScan,
    testing::Values(
        // Separator scan: the run, then white space behind it.
        TextScanCase{"  ; \n\t x", "%[ ;\r\n]\t", 1, "  ; \n", "x"},
        // No separator: an empty string is stored and the skip still happens.
        TextScanCase{"\t\tclimber", "%[ ;\r\n]\t", 0, "", "climber"},
        TextScanCase{"climber", "%[ ;\r\n]\t", 0, "", "climber"},
        // End of input: the buffer stays, the read reports the end.
        TextScanCase{"", "%[ ;\r\n]\t", -1, "old", ""},
        TextScanCase{"\t\t", "%[ ;\r\n]\t", -1, "", ""},
        TextScanCase{"  ", "%[ ;\r\n]\t", 1, "  ", ""},
        // Token scan takes letters, digits and blanks, then skips line breaks.
        TextScanCase{"Climber 2 = 3", "%[a-zA-Z0-9 ]\t\r\n", 1, "Climber 2 ", "= 3"},
        TextScanCase{"lookbmp\r\n\r\n= x", "%[a-zA-Z0-9 ]\t\r\n", 1, "lookbmp", "= x"},
        TextScanCase{"_x", "%[a-zA-Z0-9 ]\t\r\n", 0, "", "_x"},
        // Word values.
        TextScanCase{"  = look.bmp ; c", " =%s\t\n\r", 1, "look.bmp", "; c"},
        TextScanCase{"=look.bmp;c d", " =%s\t\n\r", 1, "look.bmp;c", "d"},
        TextScanCase{"look.bmp", " =%s\t\n\r", 0, "old", "look.bmp"},
        TextScanCase{" = ", " =%s\t\n\r", -1, "old", ""},
        // Lead-ins that only consume what matches.
        TextScanCase{",   Well done", ", ", 0, "old", "Well done"},
        TextScanCase{" Well done", ", ", 0, "old", " Well done"},
        TextScanCase{"=\n\n  text", " = \t", 0, "old", "text"}));

struct NumberScanCase {
  const char* input;
  int result;
  SWORD value;  // it starts as 7
  const char* rest;
};

class NumberScan : public testing::TestWithParam<NumberScanCase> {};

TEST_P(NumberScan, ReadsSignedSixteenBitNumbers) {
  const NumberScanCase& c = GetParam();
  std::FILE* stream = OpenText(c.input);
  SWORD value = 7;
  EXPECT_EQ(ScanFormat(stream, " =%d\t\n\r", nullptr, 0, &value), c.result);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(Rest(stream), c.rest);
  std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberScan,
                         testing::Values(NumberScanCase{" = 300\n\nnext", 1, 300, "next"},
                                         NumberScanCase{"=-1 x", 1, -1, "x"},
                                         NumberScanCase{"= +12;", 1, 12, ";"},
                                         NumberScanCase{"= 70000", 1, 4464, ""},
                                         NumberScanCase{"= x", 0, 7, "x"},
                                         NumberScanCase{"3", 0, 7, "3"},
                                         NumberScanCase{"=", -1, 7, ""},
                                         NumberScanCase{"= -x", 0, 7, "x"}));

TEST(ScanFormat, KeepsTheFirstCharactersOfAnOverlongRun) {
  std::string word(300, 'a');
  std::FILE* stream = OpenText(word + " next");
  char text[256];
  std::size_t length = 0;
  EXPECT_EQ(ScanFormat(stream, "%[a-z]", text, sizeof text, nullptr, &length), 1);
  EXPECT_EQ(std::string(text), std::string(255, 'a'));
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(Rest(stream), " next");
  std::fclose(stream);
}

struct LineCase {
  const char* input;
  int limit;
  bool read;
  const char* line;  // starts as "old"
  const char* rest;
};

class LineRead : public testing::TestWithParam<LineCase> {};

TEST_P(LineRead, StopsAtTheLineBreakOrTheLimit) {
  const LineCase& c = GetParam();
  std::FILE* stream = OpenText(c.input);
  char line[256] = "old";
  EXPECT_EQ(ReadLine(stream, line, c.limit), c.read);
  EXPECT_STREQ(line, c.line);
  EXPECT_EQ(Rest(stream), c.rest);
  std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineRead,
                         testing::Values(LineCase{"abcdef\nxyz", 10, true, "abcdef\n", "xyz"},
                                         LineCase{"abcdef\nxyz", 4, true, "abc", "def\nxyz"},
                                         LineCase{"ab\r\nc", 50, true, "ab\r\n", "c"},
                                         LineCase{"xyz", 50, true, "xyz", ""},
                                         LineCase{"", 50, false, "old", ""}));

}  // namespace
