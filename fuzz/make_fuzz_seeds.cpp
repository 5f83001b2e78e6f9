// Makes the fuzz seeds from the example levels: their pack file, the pack
// and each level's own one-level pack, each level's record, and level 1's
// pictures in the BMP forms that tools seldom write.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp_forms.h"
#include "compress/stream.h"
#include "core/piblev.h"
#include "driver/driver.h"
#include "report/console.h"

// Builds the example chain into a pack file under the seed directory, then cuts that file into
// smaller seeds: the bare pack, each level's decoded record and a pack holding that level alone.
// Before the cutting, level 1's two pictures are re-encoded in a table of BMP forms. `main` moves
// into the examples directory, so inputs are named relative to it while outputs use an absolute
// path. A failed write, even one that shows up as late as the close, ends the program with status
// 1.
static void Write(const std::string& path, const BYTE* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
    std::fprintf(stderr, "make_fuzz_seeds: can't write %s\n", path.c_str());
    std::exit(1);
  }
}

// A file that can't be opened reads as empty; for the pack file the size check in `main` catches
// that. `c` is an int so that a byte of 0xFF isn't taken for EOF.
static std::vector<BYTE> Read(const std::string& path) {
  std::vector<BYTE> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(static_cast<BYTE>(c));
    std::fclose(file);
  }
  return bytes;
}

// The strip and the look of level 1 in the rarer BMP forms.
static void WritePictureSeeds(const std::string& dir) {
  // Crossed with `pictures` below: 9 forms by 2 pictures give 18 files, such as anim-rle4.bmp.
  const struct {
    const char* name;
    BmpForm form;
  } forms[] = {
      {"rle4", {.bits = 4, .compression = 2}},
      {"rle8", {.bits = 8, .compression = 1}},
      {"top-down-24", {.bits = 24, .topDown = true}},
      {"fields-565", {.bits = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F, 0}}},
      {"alpha-fields-v4",
       {.headerSize = 108, .bits = 16, .compression = 3, .masks = {0xF00, 0xF0, 0xF, 0xF000}}},
      {"alpha-fields-40",
       {.bits = 32, .compression = 6, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}},
      {"os2-core-8", {.headerSize = 12, .bits = 8}},
      {"os2-2x-8", {.headerSize = 64, .bits = 8}},
      {"bits-2", {.bits = 2}},
  };
  const struct {
    const char* name;
    int width, height;
  } pictures[] = {{"anim", 72, 8}, {"look", 256, 52}};
  for (const auto& p : pictures) {
    std::vector<BYTE> exact = Read(std::string("level1-") + p.name + ".bmp");
    ColourPicture colours =
        ColoursOfExactBmp(std::string(exact.begin(), exact.end()), p.width, p.height);
    for (const auto& f : forms) {
      std::string bmp = EncodeBmp(colours, f.form);
      Write(dir + "/" + p.name + "-" + f.name + ".bmp", reinterpret_cast<const BYTE*>(bmp.data()),
            bmp.size());
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <examples directory> <seed directory>\n", argv[0]);
    return 2;
  }
  // The empty suffix comes first and makes the seed directory itself, since mkdir makes no
  // parents. Results are ignored because the directories may exist from an earlier run.
  for (const char* sub : {"", "/compress", "/stream", "/pack-file", "/picture"})
    mkdir((std::string(argv[2]) + sub).c_str(), 0777);
  char seeds[PATH_MAX];
  // The seed path must be resolved before chdir, or a relative one would then be looked up under
  // the examples directory.
  if (!realpath(argv[2], seeds) || chdir(argv[1]) != 0) {
    std::perror("make_fuzz_seeds");
    return 1;
  }
  const std::string dir = seeds;
  const std::string packFile = dir + "/pack-file/examples.86s";
  Console = Diagnostics = std::fopen("/dev/null", "w");
  std::string program = "piblev", first = "level1.txt";
  char* args[] = {program.data(), first.data(), const_cast<char*>(packFile.c_str()), nullptr};
  if (RunBuilder(3, args) != 0) {
    std::fprintf(stderr, "make_fuzz_seeds: the example chain does not build\n");
    return 1;
  }
  WritePictureSeeds(dir + "/picture");
  std::vector<BYTE> file = Read(packFile);
  // 73 bytes lie before the pack and 2 behind it, so a file of 1000 bytes holds a pack of 925.
  // Checking first keeps the subtraction below from wrapping.
  if (file.size() < 75 + 4) return 1;
  const BYTE* pack = file.data() + 73;
  const DWORD size = static_cast<DWORD>(file.size() - 75);
  Write(dir + "/stream/examples.pack", pack, size);
  DWORD at = 2;
  for (int level = 1; at < size && pack[at] != 0; ++level) {
    static BYTE record[kRecordBufferSize];
    DWORD produced = 0, end = 0;
    if (!DecodeStream(pack, size, at, record, sizeof record, &produced, &end)) return 1;
    std::string name = "level" + std::to_string(level);
    Write(dir + "/compress/" + name + ".rec", record, kRecordSize);
    // With `at` = 2 and `end` = 40 the level's 39 bytes, end byte included, are copied between the
    // two letters and a closing 0: 42 bytes in all. The next level starts at 41.
    std::vector<BYTE> one = {'P', 'B'};
    one.insert(one.end(), pack + at, pack + end + 1);
    one.push_back(0);
    Write(dir + "/stream/" + name + ".pack", one.data(), one.size());
    at = end + 1;
  }
  return 0;
}
