// The little-endian fields: which byte goes where, for values with every
// byte distinct and with the top bits set.
#include "core/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

#include "case_name.h"

namespace {

// Worked out at compile time as well: the helpers serve constant tables too.
constexpr std::uint8_t kField[4] = {0x78, 0x56, 0x34, 0x12};
static_assert(ReadLE16(kField) == 0x5678);
static_assert(ReadLE32(kField) == 0x12345678);

struct FieldCase {
  const char* name;
  std::uint8_t bytes[4];  // as they lie in a file, first byte first
  std::uint16_t low16;    // the 16-bit field of the first two
  std::uint32_t value32;  // the 32-bit field of all four
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

const FieldCase kFields[] = {
    {"zero", {0x00, 0x00, 0x00, 0x00}, 0x0000, 0x00000000},
    {"one", {0x01, 0x00, 0x00, 0x00}, 0x0001, 0x00000001},
    {"distinct bytes", {0x78, 0x56, 0x34, 0x12}, 0x5678, 0x12345678},
    {"high bit of each byte", {0x80, 0x80, 0x80, 0x80}, 0x8080, 0x80808080},
    {"top byte only", {0x00, 0x00, 0x00, 0xFF}, 0x0000, 0xFF000000},
    {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFFFFFF},
    {"a BMP's data offset", {118, 0, 0, 0}, 118, 118},
    {"a pack file's string length", {0xEC, 0x14, 0x00, 0x00}, 5356, 5356},
};

class LittleEndian : public testing::TestWithParam<FieldCase> {};

TEST_P(LittleEndian, ReadsTheLowByteFirst) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(ReadLE16(c.bytes), c.low16);
  EXPECT_EQ(ReadLE32(c.bytes), c.value32);
  // At any offset: nothing is read before the field or after it.
  std::uint8_t file[12];
  std::memset(file, 0xA5, sizeof file);
  std::memcpy(file + 5, c.bytes, 4);
  EXPECT_EQ(ReadLE16(file + 5), c.low16);
  EXPECT_EQ(ReadLE32(file + 5), c.value32);
}

TEST_P(LittleEndian, WritesTheLowByteFirstAndNothingBeside) {
  const FieldCase& c = GetParam();
  std::uint8_t file[12];
  std::memset(file, 0xA5, sizeof file);
  EXPECT_EQ(WriteLE32(file + 3, c.value32), file + 7);
  EXPECT_EQ(std::memcmp(file + 3, c.bytes, 4), 0);
  for (int i : {0, 1, 2, 7, 8, 9, 10, 11}) EXPECT_EQ(file[i], 0xA5) << "byte " << i;

  std::memset(file, 0xA5, sizeof file);
  EXPECT_EQ(WriteLE16(file + 3, c.low16), file + 5);
  EXPECT_EQ(std::memcmp(file + 3, c.bytes, 2), 0);
  for (int i : {0, 1, 2, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(file[i], 0xA5) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Fields, LittleEndian, testing::ValuesIn(kFields), CaseName());

TEST(LittleEndianRoundTrip, GivesBackWhatWasWritten) {
  std::uint8_t field[4];
  for (std::uint32_t v = 0; v < 0x10000; ++v) {
    WriteLE16(field, static_cast<std::uint16_t>(v));
    ASSERT_EQ(ReadLE16(field), v);
  }
  // Values spread over the whole 32-bit range.
  for (std::uint32_t v = 1, step = 0; step < 100000; ++step, v = v * 1664525u + 1013904223u) {
    WriteLE32(field, v);
    ASSERT_EQ(ReadLE32(field), v);
  }
}

}  // namespace
