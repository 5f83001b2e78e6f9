// What the benchmarks share: the example levels' records and a record's stream.
#include "bench_records.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "compress/compress.h"
#include "driver/chain.h"
#include "exhaustive_scan.h"

// Builds the example levels' records once and turns a record into its compressed stream, by
// Compress or by the exhaustive scan. Both ways load the record into the global BufI and FLen
// first, so each call overwrites what the last one left there.
const std::vector<Record>& ExampleRecords() {
  static const std::vector<Record> records = [] {
    namespace fs = std::filesystem;
    std::vector<Record> out;
    fs::path here = fs::current_path();
    fs::current_path(fs::path(PIBLEV_SOURCE_DIR) / "examples");
    const ConsoleSink quiet{[](void*, TextKind, const char*, std::size_t) {}, nullptr};
    ChainOptions options;
    options.script = "level1.txt";
    options.console = &quiet;
    options.context = &out;
    // Each level's bytes are copied out as it is reported, into the vector passed as context.
    options.level = [](void* context, const LevelReport& level) {
      static_cast<std::vector<Record>*>(context)->emplace_back(level.record,
                                                               level.record + kRecordSize);
    };
    ChainResult result;
    BuildChain(options, &result);
    fs::current_path(here);
    return out;
  }();
  return records;
}

void LoadRecord(const Record& record) {
  // Clearing the whole buffer keeps the tail of a longer earlier record from lying behind this
  // one.
  std::memset(BufI, 0, sizeof BufI);
  std::memcpy(BufI, record.data(), record.size());
  FLen = static_cast<WORD>(record.size());
}

Record StreamOf(const Record& record) {
  LoadRecord(record);
  AtO = 2;
  Compress();
  // Output starts at index 2 and AtO ends one past the last byte.
  return Record(BufO + 2, BufO + AtO);
}

Record ScanStreamOf(const Record& record) {
  LoadRecord(record);
  return ExhaustiveStream();
}
