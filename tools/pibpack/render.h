// Pictures of a level: the look, the hardness, the frames, a labelled sheet
// of each level and an overview of the chain.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

/// Rows `top` to `top + rows` of RenderSheet's picture (fewer at its foot),
/// drawn alone: what lies outside them is not drawn.
Picture RenderSheetBand(const Record& record, const SheetTitle& title, int scale, int top,
                        int rows);

/// Where the parts of a level's sheet lie at a scale, and its size, without drawing it.
SheetLayout LayOutSheet(const Record& record, const SheetTitle& title, int scale);

/// One strip per level: its number and description, then look and hardness
/// side by side with the objects marked, at half the scale.
Picture RenderOverview(const std::vector<Record>& records, const std::string& name, int scale);

/// RenderOverview's picture laid out once, then drawn a band of rows at a
/// time; `records` must outlive it.
class Overview {
 public:
  Overview(const std::vector<Record>& records, const std::string& name, int scale);
  ~Overview();
  int width() const;
  int height() const;
  /// The width of one of its panels, each drawn apart before it goes on.
  int panelWidth() const;
  /// Rows `top` to `top + rows` (fewer at its foot).
  Picture Draw(int top, int rows) const;

 private:
  struct Plan;
  const std::vector<Record>& records_;
  std::unique_ptr<const Plan> plan_;
};

/// A picture's size, and the most of its pixels a render holds at once.
struct PictureSize {
  int width, height;
  std::size_t held;
  std::size_t pixels() const { return std::size_t(width) * height; }
};

/// The most pixels a picture of a render may have: a sheet at the largest
/// scale has 16.5 million, and a few more lines of warnings fit.
constexpr std::size_t kMostPixels = 24'000'000;

/// The size of a level's sheet at a scale, written a band of rows at a time.
PictureSize SheetSize(const Record& record, const SheetTitle& title, int scale);
/// The size of an overview, written a band of rows at a time.
PictureSize OverviewSize(const Overview& overview);

/// Why a render at `scale`, whose pictures would have `sizes`, is refused:
/// a picture of more than `most` pixels, and the largest scale at which
/// `at(scale)` gives none (or that none does); empty when every one fits.
std::string RefuseScale(const std::vector<PictureSize>& sizes, int scale,
                        const std::function<std::vector<PictureSize>(int scale)>& at,
                        std::size_t most = kMostPixels);
