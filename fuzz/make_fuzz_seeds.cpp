// Makes the fuzz seeds from the example levels: their pack file, the pack
// and each level's own one-level pack, and each level's record.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "driver.h"
#include "piblev.h"
#include "stream.h"

static void Write(const std::string& path, const BYTE* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
    std::fprintf(stderr, "make_fuzz_seeds: can't write %s\n", path.c_str());
    std::exit(1);
  }
}

static std::vector<BYTE> Read(const std::string& path) {
  std::vector<BYTE> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::getc(file)) != EOF;) bytes.push_back(static_cast<BYTE>(c));
    std::fclose(file);
  }
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <examples directory> <seed directory>\n", argv[0]);
    return 2;
  }
  for (const char* sub : {"", "/compress", "/stream", "/pack-file"})
    mkdir((std::string(argv[2]) + sub).c_str(), 0777);
  char seeds[PATH_MAX];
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
  std::vector<BYTE> file = Read(packFile);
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
    std::vector<BYTE> one = {'P', 'B'};
    one.insert(one.end(), pack + at, pack + end + 1);
    one.push_back(0);
    Write(dir + "/stream/" + name + ".pack", one.data(), one.size());
    at = end + 1;
  }
  return 0;
}
