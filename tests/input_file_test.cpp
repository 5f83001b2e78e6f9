// Input files read without a stream: what OpenInput tells and how ReadInput
// reads plain files and pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "test_support.h"

namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

TEST(ReadInput, ReadsAPlainFileToItsEndAndNoFurther) {
  ScratchDir dir;
  const std::string bytes = Pattern(1000);
  WriteFile(dir / "plain", bytes);
  InputFile file;
  InputStatus status{};
  ASSERT_TRUE(OpenInput((dir / "plain").c_str(), &file, &status));
  EXPECT_TRUE(status.regular);
  EXPECT_EQ(status.size, 1000);
  std::string got(1200, '\0');
  EXPECT_EQ(ReadInput(&file, got.data(), 600), 600u);
  EXPECT_EQ(ReadInput(&file, got.data() + 600, 600), 400u);
  EXPECT_EQ(ReadInput(&file, got.data() + 1000, 10), 0u);
  CloseInput(&file);
  EXPECT_EQ(got.substr(0, 1000), bytes);
}

// A pipe's bytes come as the writer sends them: a read gathers them all,
// waiting for the rest, until the writer closes its end.
TEST(ReadInput, GathersAPipesBytesUntilItsWriterCloses) {
  ScratchDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int writer = open(pipe.c_str(), O_RDWR);  // a writer before the reader opens
  ASSERT_GE(writer, 0);
  InputFile file;
  InputStatus status{};
  ASSERT_TRUE(OpenInput(pipe.c_str(), &file, &status));
  EXPECT_FALSE(status.regular);
  EXPECT_EQ(status.size, -1);
  const std::string bytes = Pattern(3000);
  ASSERT_EQ(write(writer, bytes.data(), 1000), 1000);
  std::thread rest([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(write(writer, bytes.data() + 1000, 2000), 2000);
    close(writer);
  });
  std::string got(3000, '\0');
  EXPECT_EQ(ReadInput(&file, got.data(), got.size()), 3000u);
  rest.join();
  char more;
  EXPECT_EQ(ReadInput(&file, &more, 1), 0u);
  CloseInput(&file);
  EXPECT_EQ(got, bytes);
}

#if defined(__linux__)
// A read that fails ends the file and keeps why (the process's own memory
// file fails to read where nothing is mapped, as at its start).
TEST(ReadInput, KeepsTheErrorOfAFailedRead) {
  InputFile file;
  ASSERT_TRUE(OpenInput("/proc/self/mem", &file));
  EXPECT_EQ(file.error, 0);
  char bytes[64];
  EXPECT_EQ(ReadInput(&file, bytes, sizeof bytes), 0u);
  EXPECT_EQ(file.error, EIO);
  EXPECT_TRUE(file.ended);
  CloseInput(&file);
}
#endif

TEST(OpenInput, FailsAsOpenInputFileDoes) {
  ScratchDir dir;
  InputFile file;
  errno = 0;
  EXPECT_FALSE(OpenInput(dir.path().c_str(), &file));
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_FALSE(OpenInput((dir / "missing").c_str(), &file));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
