// The TI-86 string variable file: layout, name field, checksum and its
// confirmation, and an independent reader's view of the file.
#include "output/tifile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/chain.h"
#include "platform/platform.h"
#include "report/console.h"
#include "test_support.h"

// The reader's headers are C and use `restrict`.
#define restrict __restrict
#include <tifiles.h>
#undef restrict

namespace {

WORD WordAt(const std::string& file, std::size_t at) {
  return static_cast<WORD>(static_cast<BYTE>(file[at]) | static_cast<BYTE>(file[at + 1]) << 8);
}

// Writes a file for a pack of `pack` bytes and the name bytes `name` (9 bytes).
std::string WriteFileFor(const ScratchDir& dir, const std::string& pack, const std::string& name) {
  ResetBuildState();
  std::memcpy(BufO, pack.data(), pack.size());
  AtO = static_cast<SWORD>(pack.size());
  std::memcpy(Name, name.data(), kNameSize);
  std::string path = dir / "pack.86s";
  Out = std::fopen(path.c_str(), "wb");
  WritePackFile();
  std::fclose(Out);
  Out = nullptr;
  return ReadFile(path);
}

TEST(TiFile, LaysOutTheStringVariable) {
  ScratchDir dir;
  std::string pack = std::string("PB\x01\x41\x00\x00", 6);
  std::string file = WriteFileFor(dir, pack, std::string("Pib\0\0\0\0\0\0", 9));
  const WORD P = 6;
  ASSERT_EQ(file.size(), P + 75u);
  EXPECT_EQ(file.substr(0, 11), std::string("**TI86**\x1A\x0A\x00", 11));
  EXPECT_EQ(file.substr(11, 42), "Asm string created for PibblerZ <X.O.D.>  ");
  EXPECT_EQ(WordAt(file, 53), P + 18);
  EXPECT_EQ(file.substr(55, 6), std::string("\x0C\x00\x08\x00\x0C\x03", 6));
  EXPECT_EQ(WordAt(file, 57), P + 2);
  EXPECT_EQ(file.substr(61, 8), std::string("Pib\0\0\0\0\0", 8));
  EXPECT_EQ(WordAt(file, 69), P + 2);
  EXPECT_EQ(WordAt(file, 71), P);
  EXPECT_EQ(file.substr(73, P), pack);
  unsigned sum = 0;
  for (std::size_t i = 55; i < 73u + P; ++i) sum += static_cast<BYTE>(file[i]);
  EXPECT_EQ(WordAt(file, 73 + P), sum % 65536);
}

struct NameCase {
  std::string name;  // the 9 bytes of the name buffer
  int length;
};

TEST(TiFile, NameFieldHoldsTheBufferAsItStands) {
  ScratchDir dir;
  for (const NameCase& c :
       {NameCase{std::string("Pibblerz\0", 9), 8}, NameCase{std::string(9, '\0'), 0},
        NameCase{std::string("ab\0blerz\0", 9), 2},
        NameCase{std::string("\xE9\xE9\0\0\0\0\0\0\0", 9), 2}}) {
    std::string file = WriteFileFor(dir, std::string("PB\x01\x41\x00\x00", 6), c.name);
    EXPECT_EQ(static_cast<BYTE>(file[60]), c.length);
    EXPECT_EQ(file.substr(61, 8), c.name.substr(0, 8));
    unsigned sum = 0;
    for (std::size_t i = 55; i < file.size() - 2; ++i) sum += static_cast<BYTE>(file[i]);
    EXPECT_EQ(WordAt(file, file.size() - 2), sum % 65536);
  }
}

TEST(TiFile, ChecksumWrapsAt16Bits) {
  ScratchDir dir;
  std::string pack = "PB" + std::string(400, '\xFF') + std::string(2, '\0');
  std::string file = WriteFileFor(dir, pack, std::string(9, '\0'));
  unsigned sum = 0;
  for (std::size_t i = 55; i < file.size() - 2; ++i) sum += static_cast<BYTE>(file[i]);
  ASSERT_GT(sum, 65536u);
  EXPECT_EQ(WordAt(file, file.size() - 2), sum % 65536);
}

// Writes the file for `pack` as a build does, into the temporary output of
// `path`, finished but not yet in place (DiscardOutput drops it). Returns
// its bytes.
std::string WriteOutputFor(const std::string& path, const std::string& pack) {
  ResetBuildState();
  std::memcpy(BufO, pack.data(), pack.size());
  AtO = static_cast<SWORD>(pack.size());
  EXPECT_TRUE((Out = CreateOutput(path.c_str())));
  WritePackFile();
  EXPECT_TRUE(FinishOutput());
  std::string file(static_cast<std::size_t>(AtO) + kFileOverhead, '\0');
  EXPECT_EQ(pread(fileno(Out), file.data(), file.size(), 0), static_cast<ssize_t>(file.size()));
  FLen = static_cast<WORD>(pack.size());  // the pack length, as the self-test leaves it
  return file;
}

// The data section's sum when the file is cut to `length` bytes: each byte
// missing counts as -1.
WORD SumOfCut(const std::string& file, std::size_t length) {
  unsigned sum = 0;
  for (std::size_t i = kDataSectionOffset; i < file.size() - 2; ++i)
    sum += i < length ? static_cast<BYTE>(file[i]) : -1u;
  return static_cast<WORD>(sum);
}

std::string SumsDiffer(WORD readBack, WORD written) {
  return "Confirming the checksum...\r\nChecksum expected is " + std::to_string(readBack) +
         " and calculated " + std::to_string(written) + "\r\n";
}

TEST(TiFile, ConfirmationRereadsTheDataSection) {
  ScratchDir dir;
  const std::string file = WriteOutputFor(dir / "pack.86s", std::string("PB\x01\x41\x00\x00", 6));
  const WORD written = ChkSum;
  {
    ConsoleCapture console(true);
    EXPECT_EQ(ConfirmChecksum("pack.86s"), Confirmation::kConfirmed);
    EXPECT_EQ(console.text(), "Confirming the checksum...\r\n");
    EXPECT_EQ(console.errors(), "");
    EXPECT_EQ(static_cast<WORD>(AtO), written);
  }
  // A byte changed on its way to the disk: the sum read back is what is there.
  const BYTE changed = static_cast<BYTE>(file[kStringOffset] + 1);
  ASSERT_EQ(pwrite(fileno(Out), &changed, 1, kStringOffset), 1);
  ConsoleCapture console(true);
  FLen = 6;
  EXPECT_EQ(ConfirmChecksum("pack.86s"), Confirmation::kDiffers);
  EXPECT_EQ(console.text(), SumsDiffer(static_cast<WORD>(written + 1), written));
  EXPECT_EQ(console.errors(), "");
  DiscardOutput();
}

// Files cut anywhere, a pack longer than the blocks the file is read in
// among them: the sum read back counts each missing byte as -1.
TEST(TiFile, ConfirmationCountsEveryMissingByte) {
  std::string bigPack = "PB";
  for (int i = 0; bigPack.size() < 20000; ++i) bigPack.push_back(static_cast<char>(i * 37 % 251));
  bigPack += std::string(2, '\0');
  for (const std::string& pack : {std::string("PB\x01\x41\x00\x00", 6), bigPack}) {
    ScratchDir dir;
    const std::size_t size = pack.size() + kFileOverhead;
    const std::size_t sectionEnd = size - 2;  // the checksum is not read back
    for (std::size_t length :
         {std::size_t{0}, std::size_t{30}, std::size_t{55}, std::size_t{56}, std::size_t{4095},
          std::size_t{4096}, std::size_t{4097}, std::size_t{4151}, std::size_t{4152},
          std::size_t{8192}, sectionEnd - 1, sectionEnd, size}) {
      if (length > size) continue;
      SCOPED_TRACE(std::to_string(pack.size()) + " bytes cut to " + std::to_string(length));
      const std::string file = WriteOutputFor(dir / "pack.86s", pack);
      const WORD written = ChkSum;
      ASSERT_EQ(ftruncate(fileno(Out), static_cast<off_t>(length)), 0);
      const WORD sum = SumOfCut(file, length);
      ConsoleCapture console;
      EXPECT_EQ(ConfirmChecksum("pack.86s"),
                sum == written ? Confirmation::kConfirmed : Confirmation::kDiffers);
      EXPECT_EQ(console.text(),
                sum == written ? "Confirming the checksum...\r\n" : SumsDiffer(sum, written));
      DiscardOutput();
    }
  }
}

// A file that can't be read back (its descriptor open for writing only) is
// no checksum that differs: it is told on standard error, by the name given.
TEST(TiFile, ConfirmationTellsAFileThatCantBeReadBack) {
  ScratchDir dir;
  WriteOutputFor(dir / "pack.86s", std::string("PB\x01\x41\x00\x00", 6));
  const int writeOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  ASSERT_EQ(dup2(writeOnly, fileno(Out)), fileno(Out));
  close(writeOnly);
  ConsoleCapture console(true);
  EXPECT_EQ(ConfirmChecksum("pack.86s"), Confirmation::kUnreadable);
  EXPECT_EQ(console.text(), "Confirming the checksum...\r\n");
  EXPECT_EQ(console.errors(),
            "Error : Can't read \"pack.86s\" back to confirm the checksum: Bad file descriptor\n");
  DiscardOutput();
}

TEST(TiFile, IndependentReaderAcceptsTheFile) {
  ScratchDir dir;
  std::string pack = "PB" + std::string("\x03\x01\x02\x00\xFF\xFF\xFF\x00\x00", 9);
  WriteFileFor(dir, pack, std::string("Levels\0\0\0", 9));
  std::string path = dir / "pack.86s";
  tifiles_library_init();
  ASSERT_TRUE(tifiles_file_is_ti(path.c_str()));
  EXPECT_EQ(tifiles_file_get_model(path.c_str()), CALC_TI86);
  FileContent* content = tifiles_content_create_regular(CALC_TI86);
  ASSERT_EQ(tifiles_file_read_regular(path.c_str(), content), 0);
  ASSERT_EQ(content->num_entries, 1u);
  VarEntry* entry = content->entries[0];
  EXPECT_EQ(entry->type, 0x0C);  // string
  EXPECT_STREQ(entry->name, "Levels");
  EXPECT_EQ(entry->size, pack.size() + 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entry->data) + 2, pack.size()), pack);
  EXPECT_EQ(content->checksum, content->stored_checksum);
  tifiles_content_delete_regular(content);
}

}  // namespace
