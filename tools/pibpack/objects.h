// The doors, exits and flames of a level: where each stands and the box it takes.
#pragma once

#include <string>
#include <vector>

#include "pack.h"

enum class ObjectKind { kDoor, kExit, kFlame };

/// A rectangle of level pixels; it may reach outside the picture.
struct Box {
  int left, top, width, height;
  int right() const { return left + width; }   ///< first column behind it
  int bottom() const { return top + height; }  ///< first row below it
  bool empty() const { return width <= 0 || height <= 0; }
};

/// The 256 x 52 level picture.
constexpr Box kPictureBox{0, 0, 256, 52};

/// The part of `box` inside `within` (empty when they do not meet).
Box Intersect(const Box& box, const Box& within);

struct LevelObject {
  ObjectKind kind;
  int n;             ///< 0 for the first of its kind
  int x, y;          ///< the stored position (a door's y without its direction bit)
  Box box;           ///< what the object takes on the level
  int xSlot, ySlot;  ///< the parameter slots of its position
  int direction;     ///< index into kFlameDirections: a door goes left or right
  bool placed;       ///< false at (0, 0), where a script that sets nothing leaves it

  /// "door 1", "exit 2", "flame 3".
  std::string Name() const;
  /// "D1", "E2", "F3".
  std::string Label() const;
};

/// The two doors, the two exits and the three flames, in that order. A door's
/// box is 16 x 8 with x its middle and y its top row; an exit's 8 x 8 with x
/// its middle and y the row below it; a flame's 8 x 16 when its start byte is
/// below 64 (pointing up), else 16 x 8, with x, y its top-left corner: the
/// boxes the builder's picking places them with.
std::vector<LevelObject> LevelObjects(const Record& record);
