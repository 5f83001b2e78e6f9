// The TI-86 string variable file: layout, name field, checksum and its
// confirmation, and an independent reader's view of the file.
#include "output/tifile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/chain.h"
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

TEST(TiFile, ConfirmationRereadsTheDataSection) {
  ScratchDir dir;
  std::string file = WriteFileFor(dir, std::string("PB\x01\x41\x00\x00", 6), std::string(9, '\0'));
  WORD written = ChkSum;
  {
    ConsoleCapture console;
    FLen = 6;  // the pack length, as the self-test leaves it
    EXPECT_TRUE(ConfirmChecksum((dir / "pack.86s").c_str()));
    EXPECT_EQ(console.text(), "Confirming the checksum...\r\n");
  }
  // A file cut short: each missing byte counts as -1.
  WriteFile(dir / "pack.86s", file.substr(0, file.size() - 4));
  ConsoleCapture console;
  FLen = 6;
  EXPECT_FALSE(ConfirmChecksum((dir / "pack.86s").c_str()));
  unsigned sum = 0;
  for (std::size_t i = 55; i < file.size() - 4; ++i) sum += static_cast<BYTE>(file[i]);
  sum = (sum - 2) & 0xFFFF;
  EXPECT_EQ(console.text(), "Confirming the checksum...\r\nChecksum expected is " +
                                std::to_string(sum) + " and calculated " + std::to_string(written) +
                                "\r\n");
}

// Files cut anywhere, a pack longer than the blocks the file is read in
// among them: the sum read back counts each missing byte as -1.
TEST(TiFile, ConfirmationCountsEveryMissingByte) {
  std::string bigPack = "PB";
  for (int i = 0; bigPack.size() < 20000; ++i) bigPack.push_back(static_cast<char>(i * 37 % 251));
  bigPack += std::string(2, '\0');
  for (const std::string& pack : {std::string("PB\x01\x41\x00\x00", 6), bigPack}) {
    ScratchDir dir;
    const std::string file = WriteFileFor(dir, pack, std::string(9, '\0'));
    const WORD written = ChkSum;
    const std::size_t sectionEnd = file.size() - 2;  // the checksum is not read back
    for (std::size_t length : {std::size_t{0}, std::size_t{30}, std::size_t{55}, std::size_t{56},
                               std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                               std::size_t{8192}, sectionEnd - 1, sectionEnd, file.size()}) {
      if (length > file.size()) continue;
      SCOPED_TRACE(std::to_string(pack.size()) + " bytes cut to " + std::to_string(length));
      WriteFile(dir / "pack.86s", file.substr(0, length));
      unsigned sum = 0;
      for (std::size_t i = 55; i < sectionEnd; ++i)
        sum += i < length ? static_cast<BYTE>(file[i]) : -1u;
      sum &= 0xFFFF;
      ConsoleCapture console;
      FLen = static_cast<WORD>(pack.size());
      EXPECT_EQ(ConfirmChecksum((dir / "pack.86s").c_str()), sum == written);
      std::string expected = "Confirming the checksum...\r\n";
      if (sum != written)
        expected += "Checksum expected is " + std::to_string(sum) + " and calculated " +
                    std::to_string(written) + "\r\n";
      EXPECT_EQ(console.text(), expected);
    }
  }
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
