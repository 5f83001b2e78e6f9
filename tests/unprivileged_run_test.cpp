// Runs that root starts as user nobody: they start the program even when it
// lies in a directory only root may enter, as a build tree in a clone under
// `mktemp -d` or in root's home does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

struct Program {
  const char* name;
  const char* binary;
  const char* option;
  const char* says;  // the start of what the option prints
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class UnprivilegedRun : public testing::TestWithParam<Program> {};

TEST_P(UnprivilegedRun, StartsAProgramInADirectoryOnlyRootMayEnter) {
  const Program& p = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "only root's runs change user";
  ScratchDir hidden;  // mode 0700, root's own
  const std::string program = hidden / p.name;
  std::error_code error;
  std::filesystem::copy_file(p.binary, program, error);
  ASSERT_FALSE(error) << "can't copy " << p.binary << ": " << error.message();
  ScratchDir work;
  ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);

  RunResult run =
      RunPiblev({p.option}, work.path(), "", {.unprivileged = true, .program = program});
  if (run.status == kCannotDropPrivileges)
    GTEST_SKIP() << "root can't run " << p.name << " as nobody here";
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.rfind(p.says, 0), 0u) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Programs, UnprivilegedRun,
                         testing::Values(Program{"piblev", PIBLEV_BINARY, "--version", "piblev "},
                                         Program{"pibpack", PIBPACK_BINARY, "--help",
                                                 "Reads the TI-86 string files"},
                                         // Whose run it is: nobody's.
                                         Program{"id", "/usr/bin/id", "-u", "65534\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
