// Opening input files: directories are refused like missing files.
#pragma once

#include <sys/stat.h>

#include <cstdio>

/// fopen for reading that fails (errno EISDIR) when `name` is a directory and
/// never waits for a pipe's writer. `info`, when given, gets the file's status.
std::FILE* OpenInputFile(const char* name, const char* mode, struct stat* info = nullptr);
