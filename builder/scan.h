// Pattern reads and line reads on a script stream.
#pragma once

#include <cstddef>
#include <cstdio>

#include "piblev.h"

/// Reads `stream` as `format` directs: a set item "%[...]" and "%s" store into
/// `text` (at most `textSize` - 1 characters kept, the rest consumed), "%d"
/// into `number`, white space in the format skips white space in the input,
/// any other character must match the next input character. A set item that
/// finds nothing stores an empty string and the read goes on. Returns the
/// number of values stored, or -1 when the input ends before any value.
/// `fullLength`, when given, receives the whole length of the last text item.
int ScanFormat(std::FILE* stream, const char* format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength = nullptr);

/// Reads up to and including the next LF, at most `limit` - 1 characters, and
/// stores them NUL-terminated. At the end of the input `line` is left as it is
/// and the result is false. `length`, when given, receives the number of
/// characters stored, NUL bytes of the line included.
bool ReadLine(std::FILE* stream, char* line, int limit, int* length = nullptr);

/// True for space, TAB, LF, vertical tab, form feed and CR.
bool IsWhiteSpace(int c);
