// The doors, exits and flames of a level: where each stands and the box it takes.
#include "objects.h"

#include <algorithm>

// Turns the positions in a level record into one flat list of objects with boxes and names.
// LevelObjects reads them through Door, Exit and Flame, and keeps the parameter slots beside each
// box, so a caller can get from a place on the level back to its parameters. Intersect clips
// boxes; two that don't meet give size zero, not a negative one.
Box Intersect(const Box& box, const Box& within) {
  int left = std::max(box.left, within.left), top = std::max(box.top, within.top);
  int right = std::min(box.right(), within.right());
  int bottom = std::min(box.bottom(), within.bottom());
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

std::string LevelObject::Name() const {
  static const char* const kNames[] = {"door", "exit", "flame"};
  // The kind is the index, so kNames here and kLetters in Label must keep the order of ObjectKind.
  std::string name = kNames[static_cast<int>(kind)];
  name += ' ';
  name += static_cast<char>('1' + n);
  return name;
}

std::string LevelObject::Label() const {
  static const char kLetters[] = "DEF";
  const char label[] = {kLetters[static_cast<int>(kind)], static_cast<char>('1' + n), '\0'};
  return label;
}

std::vector<LevelObject> LevelObjects(const Record& record) {
  constexpr int kLeft = 2, kRight = 3;  // kFlameDirections
  std::vector<LevelObject> objects;
  for (int n = 0; n < 2; ++n) {
    DoorInfo door = Door(record, n);
    // The box isn't clipped: a door at x = 4 starts at column -4.
    objects.push_back({ObjectKind::kDoor,
                       n,
                       door.x,
                       door.y,
                       {door.x - 8, door.y, 16, 8},
                       kStartX1 + 4 * n,
                       kStartY1 + 4 * n,
                       door.left ? kLeft : kRight,
                       door.x != 0 || door.y != 0});
  }
  for (int n = 0; n < 2; ++n) {
    // With y = 40 the box covers rows 32 to 39, so its bottom() is the stored y again.
    ExitInfo exit = Exit(record, n);
    objects.push_back({ObjectKind::kExit,
                       n,
                       exit.x,
                       exit.y,
                       {exit.x - 4, exit.y - 8, 8, 8},
                       kEndX1 + 4 * n,
                       kEndY1 + 4 * n,
                       0,
                       exit.x != 0 || exit.y != 0});
  }
  for (int n = 0; n < 3; ++n) {
    FlameInfo flame = Flame(record, n);
    // The top two bits of the byte are the direction, so below 64 means direction 0.
    bool upright = flame.byte < 64;
    Box box{flame.x, flame.y, upright ? 8 : 16, upright ? 16 : 8};
    objects.push_back({ObjectKind::kFlame, n, flame.x, flame.y, box, kFlameX1 + 4 * n,
                       kFlameY1 + 4 * n, flame.direction, flame.x != 0 || flame.y != 0});
  }
  return objects;
}
