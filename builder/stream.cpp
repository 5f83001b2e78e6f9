// Reading level streams token by token, for the self-test and pack readers.
#include "stream.h"

// Splits packed bytes into tokens, bounded by the pack's size alone, and replays them into a
// buffer, where DecodeStream checks each token against the bytes written so far and the room left.
StreamToken ReadToken(const BYTE* pack, DWORD size, DWORD at) {
  StreamToken token{TokenKind::kTruncated, 0, 0, 0, at};
  if (at >= size) return token;
  BYTE t = pack[at];
  if (t == 0) return {TokenKind::kEnd, 0, 0, 0, at + 1};
  if (t < 0x40) {
    if (at + 1 + t > size) return token;
    return {TokenKind::kLiteral, t, 0, at + 1, at + 1 + t};
  }
  DWORD p = at + 1;
  WORD length = static_cast<WORD>((t & 0x1F) + 2);
  // 33 is the five-bit maximum 31 plus 2; it means that one more byte extends the length, up to
  // 288.
  if (length == 33) {
    if (p >= size) return token;
    length = static_cast<WORD>(length + pack[p++]);
  }
  if (p >= size) return token;
  WORD high = static_cast<WORD>((t & 0xE0) << 3);
  // Example: bytes E3 FE give length 3 + 2 = 5 and displacement F800 | 0700 | FE = FFFE, so
  // distance 2.
  WORD displacement = static_cast<WORD>(0xF800 | high | pack[p++]);
  return {TokenKind::kMatch, length, static_cast<WORD>(0x10000 - displacement), 0, p};
}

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
      // Goes byte by byte because a copy may overlap its own output: distance 1 repeats the last
      // byte.
      for (WORD i = 0; i < token.length; ++i, ++written)
        out[written] = out[written - token.distance];
    }
    at = token.next;
  }
}
