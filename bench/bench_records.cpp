// What the benchmarks share: the example levels' records and a record's stream.
#include "bench_records.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "compress/compress.h"
#include "core/level.h"
#include "driver/driver.h"
#include "exhaustive_scan.h"
#include "report/console.h"

const std::vector<Record>& ExampleRecords() {
  static const std::vector<Record> records = [] {
    namespace fs = std::filesystem;
    std::vector<Record> out;
    fs::path here = fs::current_path();
    fs::current_path(fs::path(PIBLEV_SOURCE_DIR) / "examples");
    Console = Diagnostics = std::fopen("/dev/null", "w");
    ResetBuildState();
    AtO = 2;
    for (const char* script : {"level1.txt", "level2.txt", "level3.txt"}) {
      In = std::fopen(script, "rb");
      BuildLevel(1, script, nullptr, kBuildSteps);
      out.emplace_back(BufI, BufI + FLen);
    }
    std::fclose(Console);
    Console = Diagnostics = nullptr;
    fs::current_path(here);
    return out;
  }();
  return records;
}

void LoadRecord(const Record& record) {
  std::memset(BufI, 0, sizeof BufI);
  std::memcpy(BufI, record.data(), record.size());
  FLen = static_cast<WORD>(record.size());
}

Record StreamOf(const Record& record) {
  LoadRecord(record);
  AtO = 2;
  Compress();
  return Record(BufO + 2, BufO + AtO);
}

Record ScanStreamOf(const Record& record) {
  LoadRecord(record);
  return ExhaustiveStream();
}
