// Fuzz target: the compressor on arbitrary records. The stream must decode
// back to the record with the copy rule, pass the self-test, and be exactly
// the stream of the exhaustive scan.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/compress.h"
#include "compress/selftest.h"
#include "compress/stream.h"
#include "core/piblev.h"
#include "driver/chain.h"
#include "exhaustive_scan.h"
#include "report/console.h"

// Beyond this the exhaustive scan makes the run too slow to be worth it.
constexpr std::size_t kOracleLimit = 8192;

static std::vector<BYTE> CompressRecord(const std::uint8_t* data, std::size_t size) {
  ResetBuildState();
  std::memcpy(BufI, data, size);
  FLen = static_cast<WORD>(size);
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  Compress();
  if (PackFull()) std::abort();  // one record always fits
  return std::vector<BYTE>(BufO + 2, BufO + AtO);
}

static void Fail(const char* what, std::size_t where) {
  std::fprintf(stderr, "%s at %zu\n", what, where);
  std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Console = Diagnostics = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxRecordLength) return -1;
  std::vector<BYTE> stream = CompressRecord(data, size);

  // Decoding gives the record, short of at most its last byte, then zeros.
  static BYTE decoded[kRecordBufferSize];
  DWORD produced = 0, end = 0;
  if (!DecodeStream(BufO, static_cast<DWORD>(AtO), 2, decoded, sizeof decoded, &produced, &end))
    Fail("the stream does not decode", end);
  if (end + 1 != static_cast<DWORD>(AtO)) Fail("the stream ends early", end);
  if (produced + 1 < size || produced > size + kMaxMatch - 2)
    Fail("wrong decoded length", produced);
  for (DWORD i = 0; i < produced; ++i)
    if (decoded[i] != (i < size ? data[i] : 0)) Fail("decoded byte differs", i);

  // The self-test agrees.
  CheckLevelStream(2, static_cast<WORD>(AtO - 1));
  BufO[AtO] = 0;
  AtO = static_cast<SWORD>(AtO + 1);
  if (!RunSelfTest()) Fail("the self-test fails", 0);

  if (size <= kOracleLimit) {
    // The record is still in BufI, zeros behind it; the self-test reused FLen.
    FLen = static_cast<WORD>(size);
    std::vector<BYTE> oracle = ExhaustiveStream();
    for (std::size_t i = 0; i < stream.size() || i < oracle.size(); ++i)
      if (i >= stream.size() || i >= oracle.size() || stream[i] != oracle[i])
        Fail("the stream differs from the exhaustive scan's", i);
  }
  return 0;
}
