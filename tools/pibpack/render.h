// Pictures of a level: the look, the hardness, the frames, a labelled sheet
// of each level and an overview of the chain.
#pragma once

#include <string>
#include <vector>

#include "pack.h"
#include "picture.h"

constexpr Rgb kBackground{0x24, 0x2C, 0x48};
constexpr Rgb kDoorColour{0x00, 0xD0, 0x30};
constexpr Rgb kExitColour{0x20, 0x90, 0xFF};
constexpr Rgb kFlameColour{0xFF, 0x50, 0x00};
constexpr Rgb kWarningColour{0xFF, 0xC8, 0x30};

/// The colour the calculator's four shades are shown in (palette index 0, 8, 7, 15).
Rgb ShadeColour(BYTE index);

Picture RenderLook(const Record& record, int scale);
Picture RenderHardness(const Record& record, int scale);
/// The eight frames side by side, one background column after each.
Picture RenderFrames(const Record& record, int scale);

/// What a sheet says about its level besides the record.
struct SheetTitle {
  int level;         ///< 1 for the first level of the chain
  int levels;        ///< how many the chain has
  std::string name;  ///< the pack's variable name
};

/// Where the parts of a sheet lie, in sheet pixels.
struct SheetLayout {
  int scale;
  int width, height;
  int lookLeft, lookTop;  ///< top-left pixel of the look picture
  int hardLeft, hardTop;  ///< top-left pixel of the hardness picture
  int framesLeft, framesTop;
};

/// The sheet of one level: a title line, a legend of the markers, the look
/// and the hardness with the doors, exits and flames marked (an object off
/// the picture clipped at its edge, with an arrow), the frames enlarged, the
/// skills, time and ratings, and a warning line for each finding of the
/// level checks. Each panel is drawn apart, so no mark reaches another.
Picture RenderSheet(const Record& record, const SheetTitle& title, int scale,
                    SheetLayout* layout = nullptr);

/// Where the parts of a level's sheet lie at a scale, and its size, without drawing it.
SheetLayout LayOutSheet(const Record& record, const SheetTitle& title, int scale);

/// One strip per level: its number and description, then look and hardness
/// side by side with the objects marked, at half the scale.
Picture RenderOverview(const std::vector<Record>& records, const std::string& name, int scale);
/// The PNG file EncodePng makes of RenderOverview's picture, drawn a level
/// at a time and never held whole. False when the codec fails.
bool EncodeOverview(const std::vector<Record>& records, const std::string& name, int scale,
                    std::string* bytes);
