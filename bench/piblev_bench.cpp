// Benchmarks: the match finder against the exhaustive scan on real level
// records, the steps of one example level (script, pictures, compression,
// self-test), and a whole 30-level build against just its file input and output.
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

#include "bench_records.h"
#include "compress/compress.h"
#include "compress/finder.h"
#include "compress/selftest.h"
#include "core/record.h"
#include "core/stop.h"
#include "driver/driver.h"
#include "image/bitmap.h"
#include "report/console.h"
#include "script/script.h"
#include "test_support.h"
#include "vga.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

const fs::path kExamples = fs::path(PIBLEV_SOURCE_DIR) / "examples";

// The example levels compressed on their own, each stream first checked
// against the exhaustive scan's.
void BM_Finder(benchmark::State& state) {
  const Bytes& record = ExampleRecords()[static_cast<std::size_t>(state.range(0))];
  const Bytes stream = StreamOf(record);
  if (stream != ScanStreamOf(record)) {
    state.SkipWithError("the stream differs from the exhaustive scan's");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(StreamOf(record));
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_Finder)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same with the exhaustive scan, which measures every candidate.
void BM_ExhaustiveScan(benchmark::State& state) {
  const Bytes& record = ExampleRecords()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(ScanStreamOf(record));
}

// The finder's set-up of a record alone (its runs), which every record pays
// before its first search: the example levels, then records of noise of 4
// and of 16 values and of near-binary runs.
const Bytes& SetUpRecord(std::size_t i) {
  static const std::vector<Bytes> shapes = {LevelWithPlanes(NoisePlanes(4, 4)),
                                            LevelWithPlanes(NoisePlanes(16, 16)),
                                            LevelWithPlanes(NearBinaryPlanes(8, 1))};
  return i < 3 ? ExampleRecords()[i] : shapes[i - 3];
}

void BM_FinderSetUp(benchmark::State& state) {
  LoadRecord(SetUpRecord(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    BeginFinder();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FinderSetUp)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExhaustiveScan)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Example level 1's pictures imported by `import`, over and over.
template <class Import>
void ImportLevelOnePictures(benchmark::State& state, Import import) {
  fs::path here = fs::current_path();
  fs::current_path(kExamples);
  Console = std::fopen("/dev/null", "w");
  ResetBuildState();
  std::strcpy(Look, "level1-look.bmp");
  std::strcpy(Hard, "level1-hard.bmp");
  std::strcpy(Wave, "level1-anim.bmp");
  for (auto _ : state) {
    import();
    benchmark::DoNotOptimize(BufI);
  }
  std::fclose(Console);
  Console = nullptr;
  fs::current_path(here);
}

// One level's import: three bitmap files onto the screen and the planes cut from it.
void BM_ImportBitmaps(benchmark::State& state) {
  ImportLevelOnePictures(state, [] {
    vga_setmode(kGraphicsMode);
    ImportBitmaps();
  });
}
BENCHMARK(BM_ImportBitmaps)->Unit(benchmark::kMicrosecond);

// The same as a build does it for a level whose positions are not picked:
// the pictures drawn apart from the screen.

// What the import cannot do without: opening, reading and closing its three
// files, as the floor program does.
void BM_ReadPictureFiles(benchmark::State& state) {
  fs::path here = fs::current_path();
  fs::current_path(kExamples);
  static char buffer[65536];
  for (auto _ : state) {
    for (const char* name : {"level1-look.bmp", "level1-hard.bmp", "level1-anim.bmp"}) {
      int file = open(name, O_RDONLY | O_CLOEXEC);
      while (read(file, buffer, sizeof buffer) > 0) {
      }
      close(file);
    }
    benchmark::DoNotOptimize(buffer);
  }
  fs::current_path(here);
}
BENCHMARK(BM_ReadPictureFiles)->Unit(benchmark::kMicrosecond);

// The same without the files: the example level's pixel rows onto the screen
// and the planes cut from it.
void BM_PlaceAndCut(benchmark::State& state) {
  std::string files[3];
  const Placement places[3] = {kLookPicture, kHardPicture, kStripPicture};
  for (int i = 0; i < 3; ++i) {
    const char* names[3] = {"level1-look.bmp", "level1-hard.bmp", "level1-anim.bmp"};
    std::ifstream file(kExamples / names[i], std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(file), {});
  }
  for (auto _ : state) {
    vga_setmode(kGraphicsMode);
    for (int i = 0; i < 3; ++i)
      PlaceBitmapRows(reinterpret_cast<const BYTE*>(files[i].data()) + kBitmapDataOffset,
                      files[i].size() - kBitmapDataOffset, places[i]);
    CutLookPlanes();
    CutHardPlane();
    CutFramePlanes();
    benchmark::DoNotOptimize(BufI);
  }
}
BENCHMARK(BM_PlaceAndCut)->Unit(benchmark::kMicrosecond);

const char* const kExampleScripts[] = {"level1.txt", "level2.txt", "level3.txt"};

// Runs `step` for each iteration with the example level's script open, in
// the examples directory, console to /dev/null.
template <class Step>
void ExampleStep(benchmark::State& state, Step step) {
  const char* script = kExampleScripts[state.range(0)];
  fs::path here = fs::current_path();
  fs::current_path(kExamples);
  Console = Diagnostics = std::fopen("/dev/null", "w");
  ResetBuildState();
  // Level 3 keeps level 2's animation strip: the chain up to it sets Wave.
  for (int i = 0; i < state.range(0); ++i) {
    In = std::fopen(kExampleScripts[i], "rb");
    BYTE generate = 0;
    ReadStatements(&generate);
    std::fclose(In);
  }
  std::FILE* file = std::fopen(script, "rb");
  bool ok = true;
  for (auto _ : state) {
    ClearLevelRecord();
    std::rewind(file);
    In = file;
    step();
    ok = !Stopped() && ok;
  }
  In = nullptr;
  std::fclose(file);
  std::fclose(Console);
  Console = Diagnostics = nullptr;
  fs::current_path(here);
  state.SetLabel(script);
  if (!ok) state.SkipWithError("the level did not build");
}

// Reading the script into the record.
void BM_ReadScript(benchmark::State& state) {
  ExampleStep(state, [] {
    BYTE generate = 0;
    ReadStatements(&generate);
  });
}
// The script, the graphics screen and the pictures, as a build does them.
void BM_ReadScriptAndImportPictures(benchmark::State& state) {
  ExampleStep(state, [] { benchmark::DoNotOptimize(Process()); });
}
BENCHMARK(BM_ReadScript)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadScriptAndImportPictures)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Compressing the finished record and checking its stream, as a build does.
void BM_CompressAndCheck(benchmark::State& state) {
  const Bytes& record = ExampleRecords()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::memcpy(BufI, record.data(), record.size());
    FLen = static_cast<WORD>(record.size());
    AtO = 2;
    Compress();
    CheckLevelStream(2, static_cast<WORD>(AtO - 1));
  }
}
BENCHMARK(BM_CompressAndCheck)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A chain of 30 plain levels (hills, a pit, ledges), in a scratch directory:
// small enough that all of them fit one pack.
struct Chain {
  fs::path dir;
  std::vector<fs::path> inputs;  // every file a build reads, as often as it reads it
  std::size_t packFileSize = 0;

  Chain() {
    dir = fs::temp_directory_path() / ("piblev-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int level = 0; level < 30; ++level) {
      auto solid = [level](int x, int y) {
        int ground = 44 - (x / 32 + level) % 4;
        bool pit = x > 90 + level && x < 120 + level;
        bool ledge = y >= 18 && y < 22 && (x / 40 + level) % 3 == 0;
        return (y >= ground && !pit) || ledge;
      };
      std::string k = std::to_string(level);
      WriteFile((dir / ("look" + k + ".bmp")).string(), MakeBmp(256, 52, [&](int x, int y) {
                  return solid(x, y) ? ((x + y) % 8 == 0 ? 8 : 0) : (y < 6 ? 7 : 15);
                }));
      WriteFile((dir / ("hard" + k + ".bmp")).string(),
                MakeBmp(256, 52, [&](int x, int y) { return solid(x, y) ? 0 : 15; }));
      WriteFile((dir / ("anim" + k + ".bmp")).string(),
                MakeBmp(72, 8, [&](int x, int y) { return (x + y + level) % 5 ? 15 : 0; }));
      std::string script = "lookbmp = look" + k + ".bmp\nhardbmp = hard" + k +
                           ".bmp\nanimbmp = anim" + k +
                           ".bmp\nname = Bench\n"
                           "description = Plain level " +
                           k +
                           "\nclimber = 3\nstartx1 = 20\n"
                           "starty1 = 10\nendx1 = 230\nendy1 = 40\nflamex1 = 100\n"
                           "flamey1 = 30\nflame1start = 4\nflame1direction = up\n"
                           "ifpibin1 = 10, Well done\n";
      if (level < 29) script += "next = chain" + std::to_string(level + 1) + ".txt\n";
      fs::path name = dir / ("chain" + k + ".txt");
      WriteFile(name.string(), script);
      inputs.push_back(name);
      for (const char* kind : {"look", "hard", "anim"}) inputs.push_back(dir / (kind + k + ".bmp"));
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
  Console = Diagnostics = std::fopen("/dev/null", "w");
  char program[] = "piblev", first[] = "chain0.txt", output[] = "chain.86s";
  char* args[] = {program, first, output, nullptr};
  bool built = true;
  for (auto _ : state) built = RunBuilder(3, args) == 0 && built;
  std::fclose(Console);
  Console = Diagnostics = nullptr;
  if (!built) {
    state.SkipWithError("build failed");
    fs::current_path(here);
    return;
  }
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
