// Benchmarks of the match finders on whole records of every family: the
// builder's finder, the yardstick (run-aware, farthest first, 64K tables) and
// the finder piblev had before. Each record's stream is first checked against
// the exhaustive scan's; a finder that differs is reported as an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_records.h"
#include "compress/compress.h"
#include "driver/driver.h"
#include "driver/level.h"
#include "exhaustive_scan.h"
#include "finders.h"
#include "record_families.h"
#include "report/console.h"

namespace {

namespace fs = std::filesystem;

struct NamedFinder {
  const char* name;
  const MatchFinder* finder;
};

const NamedFinder kFinders[] = {
    {"new", &FastMatchFinder},
    {"farthest_first", &FarthestFirstMatchFinder},
    {"old", &OldMatchFinder},
};

void Compress(benchmark::State& state, const Record& record, const MatchFinder* finder,
              const Record& expected) {
  if (StreamOf(record, *finder) != expected) {
    state.SkipWithError("the stream differs from the exhaustive scan's");
    return;
  }
  for (auto _ : state) {
    std::memcpy(BufI, record.data(), record.size());
    FLen = static_cast<WORD>(record.size());
    AtO = 2;
    CompressWith(*finder);
    benchmark::DoNotOptimize(BufO[2]);
  }
  state.counters["stream_bytes"] = static_cast<double>(expected.size());
}

void Register(const std::string& family, const Record& record) {
  Record expected = StreamOf(record, WordwiseMatchFinder);
  for (const NamedFinder& named : kFinders)
    benchmark::RegisterBenchmark(("Finder/" + family + "/" + named.name).c_str(), Compress, record,
                                 named.finder, expected)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Record> levels = ExampleRecords();
  for (std::size_t i = 0; i < levels.size(); ++i)
    Register("level" + std::to_string(i + 1), levels[i]);
  for (int period = 2; period <= 40; ++period)
    Register("periodic" + std::to_string(period),
             LevelWithPlanes(PeriodicPlanes(period, static_cast<std::uint32_t>(period))));
  for (const RecordFamily& family : RecordFamilies())
    if (std::string(family.name) != "periodic") Register(family.name, family.make(1));
  // The near-binary worst case: several records, and every longest run.
  for (std::uint32_t seed = 2; seed <= 4; ++seed)
    Register("near_binary_seed" + std::to_string(seed), LevelWithPlanes(NearBinaryPlanes(8, seed)));
  // Noise of few values: the hardest records found.
  for (int values = 3; values <= 16; ++values)
    Register("noise_of_" + std::to_string(values) + "_values",
             LevelWithPlanes(NoisePlanes(values, static_cast<std::uint32_t>(values))));
  for (int longest = 3; longest <= 16; longest += longest < 8 ? 1 : 4)
    Register("near_binary_runs_to_" + std::to_string(longest),
             LevelWithPlanes(NearBinaryPlanes(longest, 1)));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
