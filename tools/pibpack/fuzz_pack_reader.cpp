// Fuzz target: any bytes as a TI-86 pack file, through the header and pack readers.
#include <cstddef>
#include <cstdint>

#include "fileheader.h"
#include "packwalk.h"

static BYTE Record[kRecordBufferSize];
static PackLevel Levels[64];

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kFileOverhead + 65535) return 0;
  PackFileHeader header;
  FileReport read = ReadPackFileHeader(data, static_cast<DWORD>(size), &header);
  if (read.problem != FileProblem::kNone) {
    // The pack reader must stand on its own too: feed it the raw bytes.
    WORD count = 0;
    CheckPack(data, static_cast<DWORD>(size), Record, Levels, 64, &count);
    return 0;
  }
  CheckPackFileHeader(header);
  WORD count = 0;
  CheckPack(data + kStringOffset, header.stringLength, Record, Levels, 64, &count);
  return 0;
}
