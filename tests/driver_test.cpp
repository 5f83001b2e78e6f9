// Whole runs of the piblev program: command line, exit status and output file.
#include <gtest/gtest.h>

#include "test_support.h"

TEST(CommandLine, HelpAndVersionExitZero) {
  ScratchDir dir;
  RunResult help = RunPiblev({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage : "), std::string::npos);
  RunResult version = RunPiblev({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.output.find("piblev "), std::string::npos);
}
