// Reading level streams token by token, for the self-test and pack readers.
#pragma once

#include "core/piblev.h"

enum class TokenKind : BYTE {
  kEnd,        ///< the end byte 0
  kLiteral,    ///< `length` record bytes follow the count byte
  kMatch,      ///< copy `length` bytes from `distance` back
  kTruncated,  ///< the pack ends inside the token
};

struct StreamToken {
  TokenKind kind;
  WORD length;    ///< bytes the token produces
  WORD distance;  ///< for a match: how far back it copies (1 to 2048)
  DWORD data;     ///< for a literal run: pack offset of its first byte
  DWORD next;     ///< pack offset behind the token
};

/// Reads the token at offset `at` of the `size` pack bytes. Inline: the
/// self-test reads every token of every level.
inline StreamToken ReadToken(const BYTE* pack, DWORD size, DWORD at) {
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
  if (length == 33) {
    if (p >= size) return token;
    length = static_cast<WORD>(length + pack[p++]);
  }
  if (p >= size) return token;
  WORD high = static_cast<WORD>((t & 0xE0) << 3);
  WORD displacement = static_cast<WORD>(0xF800 | high | pack[p++]);
  return {TokenKind::kMatch, length, static_cast<WORD>(0x10000 - displacement), 0, p};
}

/// Decodes the stream at `at` into `out` (room for `capacity` bytes) with the
/// copy rule. Returns false for a damaged stream: truncated, copying from
/// before its start or beyond `capacity`. `*produced` gets the bytes decoded,
/// `*end` the offset of the end byte (or of the damaged token).
bool DecodeStream(const BYTE* pack, DWORD size, DWORD at, BYTE* out, DWORD capacity,
                  DWORD* produced, DWORD* end);
