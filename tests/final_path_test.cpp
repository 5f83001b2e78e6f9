// Windows' final names made plain: a drive path loses the long-path prefix,
// a share keeps its two leading backslashes.
#include "platform/final_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FinalPathCase {
  const char* final;
  const char* plain;
};

TEST(PlainFinalPath, DropsTheLongPathPrefix) {
  const FinalPathCase cases[] = {
      {"\\\\?\\C:\\levels\\pack.86s", "C:\\levels\\pack.86s"},
      {"\\\\?\\UNC\\server\\share\\pack.86s", "\\\\server\\share\\pack.86s"},
      {"C:\\plain\\pack.86s", "C:\\plain\\pack.86s"},
      {"\\\\?\\UNCLE\\pack.86s", "UNCLE\\pack.86s"},  // a folder named so is no share
  };
  for (const FinalPathCase& c : cases) {
    char out[64];
    ASSERT_TRUE(PlainFinalPath(c.final, out, sizeof out)) << c.final;
    EXPECT_EQ(std::string(out), c.plain) << c.final;
  }
}

TEST(PlainFinalPath, RefusesAPathThatDoesNotFit) {
  const char* share = "\\\\?\\UNC\\s\\x";  // plain: "\\s\x", five bytes and the end
  char out[6];
  EXPECT_TRUE(PlainFinalPath(share, out, 6));
  EXPECT_STREQ(out, "\\\\s\\x");
  EXPECT_FALSE(PlainFinalPath(share, out, 5));
}

}  // namespace
