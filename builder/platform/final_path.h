// A path as Windows reports a file's final name, made plain for messages and
// for the names the output is written under.
#pragma once

#include <cstddef>

/// Copies `final` (as GetFinalPathNameByHandle gives it: "\\?\C:\dir\x" or
/// "\\?\UNC\server\share\x") into `out` without the long-path prefix, as
/// "C:\dir\x" or "\\server\share\x". Other paths are copied as they are.
/// False when the plain path and its end byte don't fit in `size`.
bool PlainFinalPath(const char* final, char* out, std::size_t size);
