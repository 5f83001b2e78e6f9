// Pictures of a level: the look, the hardness, the frames and an overview sheet.
#pragma once

#include "pack.h"
#include "picture.h"

constexpr Rgb kBackground{0x24, 0x2C, 0x48};
constexpr Rgb kDoorColour{0x00, 0xD0, 0x30};
constexpr Rgb kExitColour{0x20, 0x90, 0xFF};
constexpr Rgb kFlameColour{0xFF, 0x50, 0x00};

/// The colour the calculator's four shades are shown in (palette index 0, 8, 7, 15).
Rgb ShadeColour(BYTE index);

Picture RenderLook(const Record& record, int scale);
Picture RenderHardness(const Record& record, int scale);
/// The eight frames side by side, one background column after each.
Picture RenderFrames(const Record& record, int scale);
/// Look and hardness with the doors, exits and flames marked, and the frames enlarged.
Picture RenderSheet(const Record& record, int scale);
