// The output file: written under a temporary name, put in place at the end.
#pragma once

#include <sys/stat.h>

#include <cstdio>

/// Creates a temporary file beside `path` and opens it as Out. False (with
/// errno set) when `path` could not be written.
bool CreateOutput(const char* path);
/// Why CreateOutput failed, given the errno it left.
const char* OutputFailure(int error);
/// The temporary file's name.
const char* TemporaryOutputName();
/// True when the file of status `info` is the output file or its temporary one.
bool IsOutputFile(const struct stat& info);
/// Closes Out; false when a write failed.
bool CloseOutput();
/// Puts the finished temporary file in place of the output.
bool CommitOutput();
/// Closes and removes the temporary file, leaving the output as it was.
void DiscardOutput();
