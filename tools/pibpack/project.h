// Opening a pack as a project to edit: its scripts and pictures as files.
#pragma once

#include <string>

/// Extracts the pack file `pack` into the directory `dir` exactly as
/// `pibpack extract -o dir pack` does (RunExtract): a script per level and
/// its look, hardness and animation BMPs, from which piblev builds the same
/// pack. Files that stand in the way are replaced only with `force`. True
/// with the first level's script in *first ("dir/level01.txt"); false when
/// nothing was written. *messages gets everything the extract printed, its
/// notes and its reasons, one line each.
bool OpenProject(const std::string& pack, const std::string& dir, bool force, std::string* first,
                 std::string* messages);
