// Benchmarks: the fast match finder against the exhaustive scan on real level
// records, and a whole 30-level build against just its file input and output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compress.h"
#include "console.h"
#include "driver.h"
#include "exhaustive_scan.h"
#include "record.h"
#include "script.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

const fs::path kExamples = fs::path(PIBLEV_SOURCE_DIR) / "examples";

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The finished records of the three example levels.
const std::vector<Bytes>& ExampleRecords() {
  static std::vector<Bytes> records = [] {
    std::vector<Bytes> out;
    fs::path here = fs::current_path();
    fs::current_path(kExamples);
    Console = std::fopen("/dev/null", "w");
    ResetBuildState();
    for (const char* script : {"level1.txt", "level2.txt", "level3.txt"}) {
      std::memset(BufI, 0, sizeof BufI);
      std::memset(Desc, 0, sizeof Desc);
      std::memset(PibIn, 0, sizeof PibIn);
      In = std::fopen(script, "rb");
      Process();
      std::fclose(In);
      SetFlameDefaults();
      AppendTextFields();
      out.emplace_back(BufI, BufI + FLen);
    }
    std::fclose(Console);
    Console = nullptr;
    fs::current_path(here);
    return out;
  }();
  return records;
}

Bytes CompressWithFinder(const Bytes& record, const MatchFinder& finder) {
  std::memset(BufI, 0, sizeof BufI);
  std::memcpy(BufI, record.data(), record.size());
  FLen = static_cast<WORD>(record.size());
  AtO = 2;
  CompressWith(finder);
  return Bytes(BufO + 2, BufO + AtO);
}

void Finder(benchmark::State& state, const MatchFinder& finder) {
  const Bytes& record = ExampleRecords()[static_cast<std::size_t>(state.range(0))];
  if (CompressWithFinder(record, finder) != CompressWithFinder(record, DirectMatchFinder)) {
    state.SkipWithError("streams differ");
    return;
  }
  std::size_t streamLength = 0;
  for (auto _ : state) streamLength = CompressWithFinder(record, finder).size();
  state.counters["stream_bytes"] = static_cast<double>(streamLength);
}

void BM_FastFinder(benchmark::State& state) { Finder(state, FastMatchFinder); }
void BM_ExhaustiveScan(benchmark::State& state) { Finder(state, DirectMatchFinder); }
BENCHMARK(BM_FastFinder)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExhaustiveScan)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A chain of 30 levels made from the three examples, in a scratch directory.
struct Chain {
  fs::path dir;
  std::vector<fs::path> inputs;  // every file a build reads, as often as it reads it
  std::size_t packFileSize = 0;

  Chain() {
    dir = fs::temp_directory_path() / ("piblev-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(kExamples))
      if (entry.path().extension() == ".bmp") fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    const char* bitmaps[3][3] = {{"level1-look.bmp", "level1-hard.bmp", "level1-anim.bmp"},
                                 {"level2-look.bmp", "level2-hard.bmp", "level2-anim.bmp"},
                                 {"level3-look.bmp", "level3-hard.bmp", "level2-anim.bmp"}};
    for (int level = 0; level < 30; ++level) {
      std::istringstream source(Slurp(kExamples / ("level" + std::to_string(level % 3 + 1) + ".txt")));
      std::string script, line;
      while (std::getline(source, line))
        if (line.find("next") == std::string::npos) script += line + "\n";
      if (level < 29) script += "next = chain" + std::to_string(level + 1) + ".txt\n";
      fs::path name = dir / ("chain" + std::to_string(level) + ".txt");
      std::ofstream(name, std::ios::binary) << script;
      inputs.push_back(name);
      for (const char* bitmap : bitmaps[level % 3]) inputs.push_back(dir / bitmap);
    }
  }
  ~Chain() { fs::remove_all(dir); }
};

Chain& TheChain() {
  static Chain chain;
  return chain;
}

void BM_BuildChain30(benchmark::State& state) {
  Chain& chain = TheChain();
  fs::path here = fs::current_path();
  fs::current_path(chain.dir);
  Console = std::fopen("/dev/null", "w");
  char program[] = "piblev", first[] = "chain0.txt", output[] = "chain.86s";
  char* args[] = {program, first, output, nullptr};
  for (auto _ : state) {
    if (RunBuilder(3, args) != 0) state.SkipWithError("build failed");
  }
  std::fclose(Console);
  Console = nullptr;
  chain.packFileSize = fs::file_size(chain.dir / "chain.86s");
  state.counters["file_bytes"] = static_cast<double>(chain.packFileSize);
  fs::current_path(here);
}

// What no build can avoid: reading its inputs and writing (and syncing) a file
// of the pack's size.
void BM_ReadInputsWriteFile(benchmark::State& state) {
  Chain& chain = TheChain();
  std::size_t size = chain.packFileSize ? chain.packFileSize : 9000;
  std::vector<char> buffer(1 << 16);
  std::vector<char> pack(size, 'x');
  for (auto _ : state) {
    for (const fs::path& input : chain.inputs) {
      std::FILE* file = std::fopen(input.c_str(), "rb");
      while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
      }
      std::fclose(file);
    }
    fs::path out = chain.dir / "plain.86s";
    std::FILE* file = std::fopen(out.c_str(), "wb");
    std::fwrite(pack.data(), 1, pack.size(), file);
    std::fflush(file);
    if (state.range(0)) fsync(fileno(file));
    std::fclose(file);
  }
}

BENCHMARK(BM_BuildChain30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInputsWriteFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
