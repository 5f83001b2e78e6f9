// Benchmarks of the slowest inputs found for one level: records made to
// defeat the match finder, scripts at the pass limit or of huge lines,
// and whole builds of a level whose pictures give the worst record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "core/stop.h"
#include "driver/driver.h"
#include "exhaustive_scan.h"
#include "record_families.h"
#include "report/console.h"
#include "script/script.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// The bytes a level's planes and frames take (the rest comes from the script).
constexpr std::size_t kPlaneBytes = kParams;

struct Pattern {
  const char* name;
  std::function<BYTE(std::size_t, std::mt19937&)> byte;
};

// Record shapes that are hard on a match finder: long runs, short periods,
// many equal byte pairs with short matches behind them, small alphabets,
// repeats right at the window's edge, and plain noise.
const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns = {
      {"zeros", [](std::size_t, std::mt19937&) { return BYTE(0); }},
      {"period2", [](std::size_t i, std::mt19937&) { return BYTE(i % 2 ? 0xAA : 0x55); }},
      {"pair_then_noise",  // "ab" every 3 bytes: 512 candidates, matches of 2
       [](std::size_t i, std::mt19937& r) {
         return i % 3 == 0 ? BYTE('a') : i % 3 == 1 ? BYTE('b') : BYTE(r() % 254 + 2);
       }},
      {"binary_noise", [](std::size_t, std::mt19937& r) { return BYTE(r() % 2); }},
      {"four_letter_noise", [](std::size_t, std::mt19937& r) { return BYTE(r() % 4); }},
      {"runs_of_random_length",  // runs ending in the same pair, of every length
       [](std::size_t, std::mt19937& r) { return BYTE(r() % 12 ? 0 : 1); }},
      {"period7_with_flips",
       [](std::size_t i, std::mt19937& r) {
         return BYTE("PIBLERZ"[i % 7] ^ (r() % 24 == 0 ? 1 : 0));
       }},
      {"repeat_at_1536_with_flips",
       [](std::size_t i, std::mt19937& r) {
         static Bytes block;
         if (block.empty())
           for (int k = 0; k < 1536; ++k) block.push_back(BYTE(r()));
         return BYTE(block[i % 1536] ^ (i >= 1536 && i % 40 == 0 ? 1 : 0));
       }},
      {"period289", [](std::size_t i, std::mt19937&) { return BYTE((i % 289) * 7); }},
      {"byte_noise", [](std::size_t, std::mt19937& r) { return BYTE(r()); }},
      {"period2_with_noise",  // every candidate in step matches up to the next stray byte
       [](std::size_t i, std::mt19937& r) {
         return r() % 8 ? BYTE(i % 2 ? 0xAA : 0x55) : BYTE(r());
       }},
      {"binary_runs_of_1_or_2",  // the slowest found: long chains of each run's end pair
       [](std::size_t i, std::mt19937& r) {
         static BYTE value;
         static int left;
         if (i == 0) value = 0xFF, left = 0;
         if (left == 0) value = static_cast<BYTE>(~value), left = r() % 10 < 3 ? 2 : 1;
         --left;
         return value;
       }},
  };
  return patterns;
}

int PatternCount() { return static_cast<int>(Patterns().size()); }

Bytes MakeRecord(const Pattern& pattern) {
  std::mt19937 random(20260101);
  Bytes record(kRecordSize, 0);
  for (std::size_t i = 0; i < kPlaneBytes; ++i) record[i] = pattern.byte(i, random);
  return record;
}

void LoadRecord(const Bytes& record) {
  std::memset(BufI, 0, sizeof BufI);
  std::memcpy(BufI, record.data(), record.size());
  FLen = static_cast<WORD>(record.size());
}

std::size_t CompressRecord(const Bytes& record) {
  LoadRecord(record);
  AtO = 2;
  Compress();
  return static_cast<std::size_t>(AtO - 2);
}

void BM_FinderWorstCase(benchmark::State& state) {
  const Pattern& pattern = Patterns()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(pattern.name);
  Bytes record = MakeRecord(pattern);
  CompressRecord(record);
  if (Bytes(BufO + 2, BufO + AtO) != ExhaustiveStream()) {
    state.SkipWithError("the stream differs from the exhaustive scan's");
    return;
  }
  std::size_t stream = 0;
  for (auto _ : state) stream = CompressRecord(record);
  state.counters["stream_bytes"] = static_cast<double>(stream);
}
BENCHMARK(BM_FinderWorstCase)->DenseRange(0, PatternCount() - 1)->Unit(benchmark::kMicrosecond);

// The same records through the exhaustive scan, which measures every candidate.
void BM_ExhaustiveScanWorstCase(benchmark::State& state) {
  const Pattern& pattern = Patterns()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(pattern.name);
  LoadRecord(MakeRecord(pattern));
  for (auto _ : state) benchmark::DoNotOptimize(ExhaustiveStream());
}
BENCHMARK(BM_ExhaustiveScanWorstCase)
    ->DenseRange(0, PatternCount() - 1)
    ->Unit(benchmark::kMillisecond);

// Every record family, eight records of each: where the slowest record is
// looked for beside the patterns above.
void BM_FinderOnFamilies(benchmark::State& state) {
  const RecordFamily& family = RecordFamilies()[static_cast<std::size_t>(state.range(0))];
  const auto seed = static_cast<std::uint32_t>(state.range(1));
  state.SetLabel(std::string(family.name) + "/" + std::to_string(seed));
  const Bytes record = family.make(seed);
  std::size_t stream = 0;
  for (auto _ : state) stream = CompressRecord(record);
  state.counters["stream_bytes"] = static_cast<double>(stream);
}
BENCHMARK(BM_FinderOnFamilies)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(RecordFamilies().size()) - 1, 1),
                   benchmark::CreateDenseRange(1, 8, 1)})
    ->Unit(benchmark::kMicrosecond);

// Script reading: its time grows with the script's size, not its content.
void ReadScript(benchmark::State& state, const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  Console = Diagnostics = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    std::rewind(file);
    In = file;
    BYTE generate = 0;
    benchmark::DoNotOptimize(ReadStatements(&generate));
    ResetStop();
  }
  In = nullptr;
  std::fclose(file);
  std::fclose(Console);
  Console = Diagnostics = nullptr;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ScriptAtThePassLimit(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 999; ++i) text += "climber = 1\n";
  ReadScript(state, text);
}
BENCHMARK(BM_ScriptAtThePassLimit)->Unit(benchmark::kMicrosecond);

void BM_ScriptOfOneHugeLine(benchmark::State& state) {
  ReadScript(state, std::string(static_cast<std::size_t>(state.range(0)) << 20, 'a') + "\n");
}
BENCHMARK(BM_ScriptOfOneHugeLine)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// 999 passes of 64 KB tokens each: the most the pass limit lets through is
// bounded only by the file's size.
void BM_ScriptOfLongTokensAtThePassLimit(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 999; ++i) text += std::string(65536, 'q') + "\n";
  ReadScript(state, text);
}
BENCHMARK(BM_ScriptOfLongTokensAtThePassLimit)->Unit(benchmark::kMillisecond);

// A whole level through the driver, with pictures that give the worst record.
int LookPixel(const Bytes& r, int x, int y) {
  int byte = y * 32 + x / 8, bit = 7 - x % 8;
  bool one = r[kLookPlane1 + byte] >> bit & 1, two = r[kLookPlane2 + byte] >> bit & 1;
  return one ? (two ? 0 : 8) : (two ? 7 : 15);
}
int HardPixel(const Bytes& r, int x, int y) {
  return r[kHardPlane + y * 32 + x / 8] >> (7 - x % 8) & 1 ? 0 : 15;
}
int StripPixel(const Bytes& r, int x, int y) {
  int frame = x / 9, column = x % 9;
  if (column == 8 || frame > 7) return 15;
  bool one = r[kAnimFrames + 16 * frame + y] >> (7 - column) & 1;
  bool two = r[kAnimFrames + 16 * frame + 8 + y] >> (7 - column) & 1;
  return one ? (two ? 0 : 8) : (two ? 7 : 15);
}

void BM_WholeLevelBuild(benchmark::State& state) {
  const Pattern& pattern = Patterns()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(pattern.name);
  Bytes r = MakeRecord(pattern);
  fs::path dir = fs::temp_directory_path() / ("piblev-worst-" + std::to_string(getpid()));
  fs::create_directories(dir);
  WriteFile((dir / "look.bmp").string(),
            MakeBmp(256, 52, [&](int x, int y) { return LookPixel(r, x, y); }));
  WriteFile((dir / "hard.bmp").string(),
            MakeBmp(256, 52, [&](int x, int y) { return HardPixel(r, x, y); }));
  WriteFile((dir / "strip.bmp").string(),
            MakeBmp(72, 8, [&](int x, int y) { return StripPixel(r, x, y); }));
  WriteFile((dir / "level.txt").string(),
            "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = strip.bmp\n");
  fs::path here = fs::current_path();
  fs::current_path(dir);
  Console = Diagnostics = std::fopen("/dev/null", "w");
  char program[] = "piblev", first[] = "level.txt", output[] = "level.86s";
  char* args[] = {program, first, output, nullptr};
  bool built = true;
  for (auto _ : state) built = RunBuilder(3, args) == 0 && built;
  std::fclose(Console);
  Console = Diagnostics = nullptr;
  fs::current_path(here);
  fs::remove_all(dir);
  if (!built) state.SkipWithError("build failed");
}
BENCHMARK(BM_WholeLevelBuild)->DenseRange(0, PatternCount() - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
