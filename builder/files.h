// Opening input files: directories are refused like missing files.
#pragma once

#include <cstdio>

/// fopen for reading that fails (errno EISDIR) when `name` is a directory.
std::FILE* OpenInputFile(const char* name, const char* mode);
