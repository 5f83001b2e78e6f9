// Hardness by rule: a hardness picture derived from a look picture, and the
// pixels a designer painted against the rule.
#pragma once

#include <cstddef>

#include "core/piblev.h"

/// A rule: the set of look shades whose pixels are solid, one bit a shade.
using HardnessRule = unsigned;
constexpr HardnessRule kSolidBlack = 1;
constexpr HardnessRule kSolidDarkGrey = 2;
constexpr HardnessRule kSolidLightGrey = 4;
constexpr HardnessRule kSolidWhite = 8;
constexpr HardnessRule kEveryShade = 15;
/// What is drawn is solid, the white background is not.
constexpr HardnessRule kDefaultHardnessRule = kSolidBlack | kSolidDarkGrey | kSolidLightGrey;

/// A hardness pixel as the builder reads it: index 0 (black) is solid, every
/// other index empty, as the hardness plane tests.
constexpr bool IsSolid(BYTE hardness) { return hardness == 0; }

/// The rule's bit for the shade a look pixel shows: indexes 0, 8 and 7 are
/// black, dark grey and light grey; every other index shows as white.
HardnessRule ShadeBit(BYTE look);

/// Writes the hardness `rule` gives each of `count` look pixels (shade
/// indexes, as the picture reader gives them) into `hardness`: black (0)
/// where solid, white (15) where empty.
void DeriveHardness(const BYTE* look, std::size_t count, HardnessRule rule, BYTE* hardness);

/// Writes 1 into `exceptions` where the pixel of `hardness` is not what
/// `rule` makes of the pixel of `look`, 0 where it is. Returns how many
/// pixels are exceptions.
std::size_t FindHardnessExceptions(const BYTE* look, const BYTE* hardness, std::size_t count,
                                   HardnessRule rule, BYTE* exceptions);

/// The hardness of a look that changed: where `exceptions` is 0 the rule's
/// hardness for `look`; where it is not, the pixel of `hardness` as it was
/// painted, whatever the look shows there now. `hardness` is read and
/// rewritten in place, black (0) solid and white (15) empty.
void ApplyHardnessExceptions(const BYTE* look, const BYTE* exceptions, std::size_t count,
                             HardnessRule rule, BYTE* hardness);

/// How many of `count` pixels are solid in both pictures or empty in both.
std::size_t CountHardnessAgreement(const BYTE* first, const BYTE* second, std::size_t count);

/// Reads a rule from a list of shade names, "black,dark,light" (also
/// "white"; "none" for the empty set), into *rule. False when a word is no
/// shade's name: `bad` then holds it (cut to `badSize`).
bool ParseHardnessRule(const char* text, HardnessRule* rule, char* bad, std::size_t badSize);
