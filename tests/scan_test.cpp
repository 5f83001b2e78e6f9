// The reading primitives the script syntax rests on.
#include "script/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "case_name.h"
#include "test_support.h"

namespace {

// The scans read the counted stream; what they left of `input` starts at
// its place.
std::FILE* OpenCounted(const std::string& input) {
  std::FILE* stream = OpenText(input);
  CountPosition(stream);
  return stream;
}

std::string Rest(const std::string& input) { return input.substr(CountedPosition().offset); }

void Close(std::FILE* stream) {
  CountPosition(nullptr);
  std::fclose(stream);
}

// ScanFormat with a format given as text.
int Scan(std::FILE* stream, const char* format, char* text, std::size_t textSize, SWORD* number,
         std::size_t* fullLength = nullptr, ScanDetail* detail = nullptr) {
  const ScanPattern pattern(format);
  return ScanFormat(stream, pattern, text, textSize, number, fullLength, detail);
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
  std::FILE* stream = OpenCounted(c.input);
  char text[256] = "old";
  EXPECT_EQ(Scan(stream, c.format, text, sizeof text, nullptr), c.result);
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(Rest(c.input), c.rest);
  Close(stream);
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
  std::FILE* stream = OpenCounted(c.input);
  SWORD value = 7;
  EXPECT_EQ(Scan(stream, " =%d\t\n\r", nullptr, 0, &value), c.result);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(Rest(c.input), c.rest);
  Close(stream);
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
  const std::string input = std::string(300, 'a') + " next";
  std::FILE* stream = OpenCounted(input);
  char text[256];
  std::size_t length = 0;
  EXPECT_EQ(Scan(stream, "%[a-z]", text, sizeof text, nullptr, &length), 1);
  EXPECT_EQ(std::string(text), std::string(255, 'a'));
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(Rest(input), " next");
  Close(stream);
}

struct LineCase {
  const char* name;
  const char* input;
  int limit;
  bool read;
  const char* line;  // starts as "old"
  const char* rest;
  bool cut = false;  // more than the line break is left of the line
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineRead : public testing::TestWithParam<LineCase> {};

TEST_P(LineRead, StopsAtTheLineBreakOrTheLimit) {
  const LineCase& c = GetParam();
  std::FILE* stream = OpenCounted(c.input);
  char line[256] = "old";
  bool cut = !c.cut;
  EXPECT_EQ(ReadLine(stream, line, c.limit, nullptr, &cut), c.read);
  EXPECT_STREQ(line, c.line);
  EXPECT_EQ(cut, c.cut);
  EXPECT_EQ(Rest(c.input), c.rest);
  Close(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineRead,
    testing::Values(LineCase{"UpToTheLineBreak", "abcdef\nxyz", 10, true, "abcdef\n", "xyz"},
                    LineCase{"CutAtTheLimit", "abcdef\nxyz", 4, true, "abc", "def\nxyz", true},
                    LineCase{"LimitAtTheLineBreak", "abc\nxyz", 4, true, "abc", "\nxyz"},
                    LineCase{"LimitAtACrLf", "abc\r\nxyz", 4, true, "abc", "\r\nxyz"},
                    LineCase{"KeepsCrLf", "ab\r\nc", 50, true, "ab\r\n", "c"},
                    LineCase{"LastLineWithoutBreak", "xyz", 50, true, "xyz", ""},
                    LineCase{"EmptyInput", "", 50, false, "old", ""}),
    CaseName());

// The counted stream's place follows every character read and put back.
TEST(CountPosition, FollowsTheReads) {
  std::FILE* stream = OpenCounted("ab\n\tcd = -12x;\nz");
  char text[64];
  auto at = [](unsigned long line, unsigned long column, unsigned long offset) {
    return std::to_string(line) + ":" + std::to_string(column) + "@" + std::to_string(offset);
  };
  auto here = [&] {
    TextPosition p = CountedPosition();
    return at(p.line, p.column, p.offset);
  };
  Scan(stream, "%[a-z]", text, sizeof text, nullptr);
  EXPECT_EQ(here(), at(1, 3, 2));
  // A line break read and put back leaves the place as it was.
  Scan(stream, "%[a-z]", text, sizeof text, nullptr);
  EXPECT_EQ(here(), at(1, 3, 2));
  Scan(stream, "\t\r\n%[a-z]", text, sizeof text, nullptr);
  EXPECT_EQ(here(), at(2, 4, 6));
  ScanDetail met{};
  SWORD number = 0;
  const char* format = " =%d\t\n\r";
  EXPECT_EQ(Scan(stream, format, nullptr, 0, &number, nullptr, &met), 1);
  EXPECT_EQ(at(met.item.line, met.item.column, met.item.offset), at(2, 7, 9));
  EXPECT_EQ(met.number, -12);
  EXPECT_EQ(met.after, 'x');
  EXPECT_EQ(format[met.stop], '\0');
  EXPECT_EQ(here(), at(2, 10, 12));
  ReadLine(stream, text, sizeof text);
  EXPECT_EQ(here(), at(3, 1, 15));
  Close(stream);

  // A run that crosses line breaks, and a line read cut at its limit.
  stream = OpenCounted(" ;\n\n x\nabcdef\n");
  Scan(stream, "%[ ;\r\n]", text, sizeof text, nullptr);
  EXPECT_EQ(here(), at(3, 2, 5));
  ReadLine(stream, text, sizeof text);
  EXPECT_EQ(here(), at(4, 1, 7));
  ReadLine(stream, text, 4);
  EXPECT_EQ(here(), at(4, 4, 10));
  Close(stream);
}

struct StopCase {
  const char* name;
  const char* input;
  int stopsAt;  // index in " =%d\t\n\r"
  int character;
  long number = 0;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ScanStop : public testing::TestWithParam<StopCase> {};

// Where a numeric value's read stopped, and on what, tells what was missing.
TEST_P(ScanStop, TellsWhereTheReadStopped) {
  const StopCase& c = GetParam();
  std::FILE* stream = OpenCounted(c.input);
  const char* format = " =%d\t\n\r";
  ScanDetail met{};
  Scan(stream, format, nullptr, 0, nullptr, nullptr, &met);
  EXPECT_EQ(met.stop, static_cast<std::size_t>(c.stopsAt));
  EXPECT_EQ(met.stopCharacter, c.character);
  EXPECT_EQ(met.number, c.number);
  Close(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ScanStop,
    testing::Values(StopCase{"NoEquals", "  3", 1, '3'}, StopCase{"NoNumber", "= x", 2, 'x'},
                    StopCase{"TheEnd", "", 0, EOF}, StopCase{"EqualsAtTheEnd", " =", 2, EOF},
                    StopCase{"WholeFormat", "= 300 ", 7, EOF, 300},
                    StopCase{"NumberAsWritten", "= 123456789012", 7, EOF, 99999999}),
    CaseName());

// A script read in blocks reads the same wherever a statement, a number, a
// word or a comment meets the end of a block: as when all of them stand
// inside one block.
TEST(CountPosition, ReadsAcrossBlockEnds) {
  constexpr std::size_t kBlock = 4096;
  const std::string statements = "climber = 12345x ; a note\n\tlookbmp =  look.bmp\r\n;;\nz";
  auto transcript = [&](std::size_t shift) {
    const std::string padding(kBlock - shift, ' ');
    const std::string text = padding + statements + std::string(kBlock, 'q');
    std::FILE* stream = OpenCounted(text);
    std::string out;
    char value[256];
    SWORD number = 0;
    std::size_t length = 0;
    for (int pass = 0; pass < 12; ++pass) {
      int got = Scan(stream, "%[ ;\r\n]\t", value, sizeof value, nullptr);
      // The padding is read with the first separators.
      const char* separators =
          pass == 0 ? value + std::min(padding.size(), std::strlen(value)) : value;
      out += std::to_string(got) + "[" + separators + "]";
      if (std::strchr(value, ';')) {
        ReadLine(stream, value, 8);
        out += std::string("line[") + value + "]";
        continue;
      }
      got = Scan(stream, "%[a-zA-Z0-9 ]\t\r\n", value, sizeof value, nullptr, &length);
      out += std::to_string(got) + "<" + value + ":" + std::to_string(length) + ">";
      if (!std::strncmp(value, "lookbmp", 7))
        got = Scan(stream, " =%s\t\n\r", value, sizeof value, nullptr);
      else
        got = Scan(stream, " =%d\t\n\r", nullptr, 0, &number);
      out += std::to_string(got) + "{" + value + "," + std::to_string(number) + "}";
    }
    const TextPosition at = CountedPosition();
    out += "@" + std::to_string(at.line) + ":" + std::to_string(at.offset - padding.size());
    Close(stream);
    return out;
  };
  // With no shift the statements start a block and end well inside it.
  const std::string whole = transcript(0);
  for (std::size_t shift = 1; shift <= statements.size(); ++shift)
    EXPECT_EQ(transcript(shift), whole) << "statements shifted by " << shift;
}

}  // namespace

namespace {

// A peek shows what comes next, wherever a block ends, and takes nothing:
// the reads behind it read what they would have.
TEST(PeekCounted, ShowsWhatComesNextAndTakesNothing) {
  constexpr std::size_t kBlock = 4096;
  const std::string word = "flame_1_len = 12\n";
  for (std::size_t before :
       {std::size_t{0}, kBlock - 20, kBlock - 5, kBlock - 1, kBlock, 2 * kBlock - 3}) {
    SCOPED_TRACE(before);
    const std::string text = std::string(before, ' ') + word + "climber = 3\n";
    std::FILE* stream = OpenCounted(text);
    char value[256];
    // Up to the word: a read that fills the block ahead of where it stops.
    Scan(stream, "%[ ]", value, sizeof value, nullptr);
    ASSERT_EQ(CountedPosition().offset, before);
    char ahead[12];
    EXPECT_EQ(PeekCounted(ahead, sizeof ahead), sizeof ahead - 1);
    EXPECT_STREQ(ahead, word.substr(0, sizeof ahead - 1).c_str());
    EXPECT_EQ(CountedPosition().offset, before) << "the peek took nothing";
    // What is left, read as lines: the word, then the statement behind it.
    ASSERT_TRUE(ReadLine(stream, value, sizeof value));
    EXPECT_EQ(value, word);
    ASSERT_TRUE(ReadLine(stream, value, sizeof value));
    EXPECT_STREQ(value, "climber = 3\n");
    EXPECT_EQ(PeekCounted(ahead, sizeof ahead), 0u) << "nothing after the end";
    EXPECT_STREQ(ahead, "");
    Close(stream);
  }
}

TEST(SkipByteOrderMark, TakesAMarkAtTheStartOnly) {
  struct Case {
    std::string input;
    bool skipped;
    unsigned long offset;  // where the next read starts
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFname = A\n", true, 3},
      {"\xEF\xBB\xBF", true, 3},
      {"\xEF\xBBname = A\n", false, 0},
      {"\xEF\xBB", false, 0},
      {"name = A\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    std::FILE* stream = OpenCounted(c.input);
    EXPECT_EQ(SkipByteOrderMark(), c.skipped) << c.input;
    const TextPosition at = CountedPosition();
    EXPECT_EQ(at.offset, c.offset) << c.input;
    EXPECT_EQ(at.line, 1u);
    EXPECT_EQ(at.column, 1u) << "the mark takes no column";
    EXPECT_EQ(Rest(c.input), c.input.substr(c.offset));
    EXPECT_FALSE(SkipByteOrderMark()) << "only at the start: " << c.input;
    Close(stream);
  }
}

}  // namespace
