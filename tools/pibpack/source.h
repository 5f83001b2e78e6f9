// What a command reads: a pack file, or a level script whose chain is built
// in memory exactly as piblev builds it.
#pragma once

#include <string>
#include <vector>

#include "pack.h"

/// True when the bytes read from `path` are a pack file rather than a level
/// script: a .86s name, the start of the TI-86 signature, or a zero byte,
/// which no script holds.
bool IsPackFile(const std::string& path, const std::vector<BYTE>& bytes);

/// Builds the chain of scripts that starts with the script `path` (its bytes
/// already read into `bytes`, so that a pipe works too; `identity` the file
/// they came from, to stop a chain that comes back to it) with piblev's own
/// level sequence: the same reader, picture import and compressor, no output
/// file, and no picking, so a script with `generate` keeps the positions it
/// gives. The pack file it makes is parsed into *loaded, and loaded->scripts
/// names each level's script. What the builder says on the way goes to
/// standard error, its progress texts left out. False, reported, when piblev
/// would not build the chain.
bool BuildChain(const std::string& path, const std::vector<BYTE>& bytes,
                const FileIdentity& identity, LoadedPack* loaded);

/// Reads `path` as a pack file or, with `scripts`, builds it as a script
/// chain. False, reported on standard error, when that gives no pack.
bool LoadSource(const std::string& path, LoadedPack* loaded, bool scripts);
