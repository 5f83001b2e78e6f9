// Benchmarks of the compressor, and so of its match finder, on whole records
// of every family. Each record's stream is first checked against the
// exhaustive scan's; a record whose stream differs is reported as an error.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_records.h"
#include "compress/compress.h"
#include "record_families.h"

namespace {

// Times Compress on one record after another, each registered in main under its own name before
// the run starts. The stream is compared with the exhaustive scan's outside the timed loop, so a
// wrong stream stops that benchmark without a time.
void CompressRecord(benchmark::State& state, const Record& record) {
  const Record stream = StreamOf(record);
  if (stream != ScanStreamOf(record)) {
    state.SkipWithError("the stream differs from the exhaustive scan's");
    return;
  }
  LoadRecord(record);
  for (auto _ : state) {
    // Each pass must start again at index 2, or its stream would be put behind the last one.
    AtO = 2;
    Compress();
    benchmark::DoNotOptimize(BufO[2]);
  }
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

void Register(const std::string& name, const Record& record) {
  // The benchmark keeps its own copy of the record, so callers may pass temporaries.
  benchmark::RegisterBenchmark(("Finder/" + name).c_str(), CompressRecord, record)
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
  // The periodic family is left out because the loop above covers its periods from 2 to 40.
  for (const RecordFamily& family : RecordFamilies())
    if (std::string(family.name) != "periodic") Register(family.name, family.make(1));
  // Seed 1 with the same limit of 8 comes from the last loop, as near_binary_runs_to_8.
  for (std::uint32_t seed = 2; seed <= 4; ++seed)
    Register("near_binary_seed" + std::to_string(seed), LevelWithPlanes(NearBinaryPlanes(8, seed)));
  for (int values = 3; values <= 16; ++values)
    Register("noise_of_" + std::to_string(values) + "_values",
             LevelWithPlanes(NoisePlanes(values, static_cast<std::uint32_t>(values))));
  // Steps by 1 up to 8, then by 4: 3, 4, 5, 6, 7, 8, 12, 16.
  for (int longest = 3; longest <= 16; longest += longest < 8 ? 1 : 4)
    Register("near_binary_runs_to_" + std::to_string(longest),
             LevelWithPlanes(NearBinaryPlanes(longest, 1)));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
