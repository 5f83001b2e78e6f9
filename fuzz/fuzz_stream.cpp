// Fuzz target: the level stream reader and the self-test on arbitrary packs.
// The token reader stays inside the pack, and the self-test passes exactly
// when every level's stream decodes and the pack is framed as a build leaves it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compress/selftest.h"
#include "compress/stream.h"
#include "core/piblev.h"
#include "driver/chain.h"
#include "report/console.h"

// As many levels as a full pack of the shortest streams could hold.
constexpr int kMaxLevels = 16384;

static void Fail(const char* what, DWORD where) {
  std::fprintf(stderr, "%s at %u\n", what, static_cast<unsigned>(where));
  std::abort();
}

// Walks the tokens from `at` to the stream's end and checks each one's bounds.
static void WalkTokens(const std::uint8_t* data, DWORD size, DWORD at) {
  for (;;) {
    StreamToken token = ReadToken(data, size, at);
    if (token.kind == TokenKind::kEnd) {
      if (token.next != at + 1) Fail("end byte of wrong size", at);
      return;
    }
    if (token.kind == TokenKind::kTruncated) return;
    if (token.next <= at || token.next > size) Fail("token outside the pack", at);
    if (token.kind == TokenKind::kLiteral &&
        (token.length < 1 || token.length > 63 || token.data != at + 1 ||
         token.next != at + 1 + token.length))
      Fail("bad literal run", at);
    if (token.kind == TokenKind::kMatch && (token.length < 2 || token.length > kMaxMatch ||
                                            token.distance < 1 || token.distance > 2048))
      Fail("bad match", at);
    at = token.next;
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Console = Diagnostics = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > kPackLimit) return -1;
  const DWORD packSize = static_cast<DWORD>(size);
  ResetBuildState();
  std::memcpy(BufO, data, size);
  AtO = static_cast<SWORD>(size);

  // Each level as a build checks it: its record in BufI, then its stream.
  bool decodes = true;
  DWORD start = 2, end = 2, used = 0;
  int levels = 0;
  do {
    WalkTokens(data, packSize, start);
    DWORD produced = 0;
    decodes = DecodeStream(data, packSize, start, BufI, kRecordBufferSize, &produced, &end);
    if (produced > kRecordBufferSize) Fail("decoded past the buffer", end);
    if (used > produced) std::memset(BufI + produced, 0, used - produced);  // zeros behind
    used = produced;
    CheckLevelStream(static_cast<WORD>(start), static_cast<WORD>(end));
    start = end + 1;
  } while (decodes && ++levels < kMaxLevels && start < packSize && data[start] != 0);

  bool framed = decodes && end + 2 == packSize;
  if (RunSelfTest() != framed)
    Fail(framed ? "the self-test fails a good pack" : "the self-test passes a bad pack", end);
  if (FLen != packSize) Fail("FLen is not the pack length", FLen);
  return 0;
}
