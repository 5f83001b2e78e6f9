// The reading primitives the script syntax rests on.
#include "scan.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "test_support.h"

namespace {

// What is left of a stream, read to its end.
std::string Rest(std::FILE* stream) {
  std::string rest;
  for (int c; (c = std::getc(stream)) != EOF;) rest += static_cast<char>(c);
  return rest;
}

struct TextScanCase {
  const char* name;
  const char* input;
  const char* format;
  int result;
  const char* text;  // text buffer afterwards; it starts as "old"
  const char* rest;  // input left unread
};
void PrintTo(const TextScanCase& c, std::ostream* os) { *os << c.name; }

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
        TextScanCase{"SeparatorRunThenWhiteSpace", "  ; \n\t x", "%[ ;\r\n]\t", 1, "  ; \n", "x"},
        // No separator: an empty string is stored and the skip still happens.
        TextScanCase{"NoSeparatorAfterTabs", "\t\tclimber", "%[ ;\r\n]\t", 0, "", "climber"},
        TextScanCase{"NoSeparatorNoWhiteSpace", "climber", "%[ ;\r\n]\t", 0, "", "climber"},
        // End of input: the buffer stays, the read reports the end.
        TextScanCase{"NothingToRead", "", "%[ ;\r\n]\t", -1, "old", ""},
        TextScanCase{"TabsThenTheEnd", "\t\t", "%[ ;\r\n]\t", -1, "", ""},
        TextScanCase{"BlanksOnly", "  ", "%[ ;\r\n]\t", 1, "  ", ""},
        // Token scan takes letters, digits and blanks, then skips line breaks.
        TextScanCase{"TokenOfLettersDigitsAndBlanks", "Climber 2 = 3", "%[a-zA-Z0-9 ]\t\r\n", 1,
                     "Climber 2 ", "= 3"},
        TextScanCase{"TokenThenLineBreaks", "lookbmp\r\n\r\n= x", "%[a-zA-Z0-9 ]\t\r\n", 1,
                     "lookbmp", "= x"},
        TextScanCase{"TokenRefusesAnUnderscore", "_x", "%[a-zA-Z0-9 ]\t\r\n", 0, "", "_x"},
        // Word values.
        TextScanCase{"WordAfterEquals", "  = look.bmp ; c", " =%s\t\n\r", 1, "look.bmp", "; c"},
        TextScanCase{"WordRunsToWhiteSpace", "=look.bmp;c d", " =%s\t\n\r", 1, "look.bmp;c", "d"},
        TextScanCase{"WordWithoutEquals", "look.bmp", " =%s\t\n\r", 0, "old", "look.bmp"},
        TextScanCase{"WordAtTheEnd", " = ", " =%s\t\n\r", -1, "old", ""},
        // Lead-ins that only consume what matches.
        TextScanCase{"CommaLeadIn", ",   Well done", ", ", 0, "old", "Well done"},
        TextScanCase{"CommaLeadInMissing", " Well done", ", ", 0, "old", " Well done"},
        TextScanCase{"EqualsLeadInAcrossLines", "=\n\n  text", " = \t", 0, "old", "text"}),
    CaseName());

struct NumberScanCase {
  const char* name;
  const char* input;
  int result;
  SWORD value;  // it starts as 7
  const char* rest;
};
void PrintTo(const NumberScanCase& c, std::ostream* os) { *os << c.name; }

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

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberScan,
    testing::Values(NumberScanCase{"PositiveThenLineBreaks", " = 300\n\nnext", 1, 300, "next"},
                    NumberScanCase{"Negative", "=-1 x", 1, -1, "x"},
                    NumberScanCase{"ExplicitPlus", "= +12;", 1, 12, ";"},
                    NumberScanCase{"WrapsToSixteenBits", "= 70000", 1, 4464, ""},
                    NumberScanCase{"NotANumber", "= x", 0, 7, "x"},
                    NumberScanCase{"NoEquals", "3", 0, 7, "3"},
                    NumberScanCase{"EqualsAtTheEnd", "=", -1, 7, ""},
                    NumberScanCase{"SignWithoutDigits", "= -x", 0, 7, "x"}),
    CaseName());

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
  const char* name;
  const char* input;
  int limit;
  bool read;
  const char* line;  // starts as "old"
  const char* rest;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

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

INSTANTIATE_TEST_SUITE_P(
    Lines, LineRead,
    testing::Values(LineCase{"UpToTheLineBreak", "abcdef\nxyz", 10, true, "abcdef\n", "xyz"},
                    LineCase{"CutAtTheLimit", "abcdef\nxyz", 4, true, "abc", "def\nxyz"},
                    LineCase{"KeepsCrLf", "ab\r\nc", 50, true, "ab\r\n", "c"},
                    LineCase{"LastLineWithoutBreak", "xyz", 50, true, "xyz", ""},
                    LineCase{"EmptyInput", "", 50, false, "old", ""}),
    CaseName());

}  // namespace
