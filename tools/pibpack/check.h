// Level checks: what in a level the game's doors, exits and flames can't live with.
#pragma once

#include <string>
#include <vector>

#include "pack.h"

/// One thing found in a level.
struct Finding {
  std::string rule;        ///< "off-picture", "edge", "exit-ground", "in-ground", ...
  std::string object;      ///< "exit 1", "description"; empty for the level as a whole
  std::string message;     ///< one line, naming the object and the numbers behind it
  std::vector<int> slots;  ///< the parameter slots it is about, the one to point at first
  int field = -1;          ///< the text field it is about (0 the description, 1-3 ratings)
};

/// The findings of one level record, object by object:
/// - off-picture: an object's box lies wholly outside the 256 x 52 picture;
/// - edge: an object's box crosses the picture's edge;
/// - exit-ground: no solid pixel in the row under an exit's box;
/// - in-ground: a door's or an exit's box holds solid pixels;
/// - no-skills: all eight skills are 0;
/// - text-cut: a text fills its 49 characters, where a longer one is cut.
/// Objects at (0, 0) are taken as not placed and not checked.
std::vector<Finding> CheckLevel(const Record& record);
