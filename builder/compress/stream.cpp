// Reading level streams token by token, for the self-test and pack readers.
#include "compress/stream.h"

// Expands one stream by looping over ReadToken, setting both results before each token is judged,
// so that a failure still tells where it happened.
bool DecodeStream(const BYTE* pack, DWORD size, DWORD at, BYTE* out, DWORD capacity,
                  DWORD* produced, DWORD* end) {
  DWORD written = 0;
  for (;;) {
    StreamToken token = ReadToken(pack, size, at);
    *end = at;
    *produced = written;
    if (token.kind == TokenKind::kEnd) return true;
    if (token.kind == TokenKind::kTruncated || written + token.length > capacity) return false;
    if (token.kind == TokenKind::kLiteral) {
      for (WORD i = 0; i < token.length; ++i) out[written++] = pack[token.data + i];
    } else {
      if (token.distance > written) return false;
      // Byte by byte, since source and target may overlap: distance 1 with length 5 repeats the
      // last byte five times.
      for (WORD i = 0; i < token.length; ++i, ++written)
        out[written] = out[written - token.distance];
    }
    at = token.next;
  }
}
