// Reading level streams token by token, for the self-test and pack readers.
#pragma once

#include "piblev.h"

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

/// Reads the token at offset `at` of the `size` pack bytes.
StreamToken ReadToken(const BYTE* pack, DWORD size, DWORD at);

/// Decodes the stream at `at` into `out` (room for `capacity` bytes) with the
/// copy rule. Returns false for a damaged stream: truncated, copying from
/// before its start or beyond `capacity`. `*produced` gets the bytes decoded,
/// `*end` the offset of the end byte (or of the damaged token).
bool DecodeStream(const BYTE* pack, DWORD size, DWORD at, BYTE* out, DWORD capacity,
                  DWORD* produced, DWORD* end);
