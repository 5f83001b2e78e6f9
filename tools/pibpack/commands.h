// The pibpack commands; each returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "messages.h"
#include "pack.h"

int RunInfo(const std::string& path);
int RunShow(const std::string& path, int level, bool json);
/// render and extract write nothing when a file they would write differs
/// from one that stands there, unless `force` is set.
int RunRender(const std::string& path, int level, const std::string& dir, int scale, bool force);
int RunExtract(const std::string& path, const std::string& dir, bool force);
/// The name extract gives level `level` (from 1) of `count` and its files:
/// "level01", or "level001" in a pack of 100 levels or more.
std::string ExtractedStem(int level, int count);
int RunVerify(const std::string& path);
/// Checks every level (CheckLevel); 0 when nothing is found, else 1.
int RunCheck(const std::string& path, bool json);
/// Writes to `out` the hardness picture that the rule `solid` (shade names,
/// empty: the default) derives from the look picture `look`; with `compare`
/// a hardness picture, tells on standard error how many pixels agree with it.
int RunHardness(const std::string& look, const std::string& solid, const std::string& compare,
                const std::string& out);

/// Sets the KEY=VALUE `assignments` in the script `path` where its statements
/// stand and writes it back whole (RewriteScript), or with `dryRun` prints
/// it; the notes go to standard error. 2 for a bad assignment, 1 when the
/// script can't be read, rewritten or written (it is left as it was).
int RunSet(const std::string& path, const std::vector<std::string>& assignments, bool dropGenerate,
           bool dryRun);

/// Reads `path` and reports a file or pack that can't be used on standard
/// error. With `level` non-zero it must name one of the pack's levels. With
/// `scripts`, a level script is built into the pack piblev would make of it.
bool OpenPack(const std::string& path, int level, LoadedPack* loaded, bool scripts = true);

/// Says that --level must be 1 or more, and how many levels the pack has
/// when it can be read. Returns the exit status of a usage error.
int RefuseLevel(const std::string& path);
