// Hardness by rule: a hardness picture derived from a look picture, and the
// pixels a designer painted against the rule.
#include "image/hardness_rule.h"

#include <cstdio>
#include <cstring>

#include "image/picture.h"

// Decides hardness pixel by pixel: a look index becomes one shade bit, and the pixel is solid when
// the rule contains that bit. FindHardnessExceptions marks where painted hardness departs from
// this, and ApplyHardnessExceptions uses such marks to keep painted pixels while deriving the rest
// again from a changed look. ParseHardnessRule builds the bit set from text.
HardnessRule ShadeBit(BYTE look) {
  switch (look) {
    case kBlackIndex:
      return kSolidBlack;
    case kDarkGreyIndex:
      return kSolidDarkGrey;
    case kLightGreyIndex:
      return kSolidLightGrey;
    default:
      return kSolidWhite;
  }
}

// The hardness pixel the rule gives a look pixel.
static BYTE RuleHardness(BYTE look, HardnessRule rule) {
  // With rule 7, look index 8 gives bit 2 and 7 & 2 is nonzero, so the pixel is solid; index 15
  // gives bit 8, which 7 lacks, so it is empty.
  return rule & ShadeBit(look) ? kBlackIndex : kWhiteIndex;
}

void DeriveHardness(const BYTE* look, std::size_t count, HardnessRule rule, BYTE* hardness) {
  for (std::size_t i = 0; i < count; ++i) hardness[i] = RuleHardness(look[i], rule);
}

std::size_t FindHardnessExceptions(const BYTE* look, const BYTE* hardness, std::size_t count,
                                   HardnessRule rule, BYTE* exceptions) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Solidity is compared, not the index, so a painted 7 where the rule gives 15 is no exception.
    const bool differs = IsSolid(hardness[i]) != IsSolid(RuleHardness(look[i], rule));
    exceptions[i] = differs;
    found += differs;
  }
  return found;
}

void ApplyHardnessExceptions(const BYTE* look, const BYTE* exceptions, std::size_t count,
                             HardnessRule rule, BYTE* hardness) {
  for (std::size_t i = 0; i < count; ++i)
    hardness[i] = exceptions[i] ? (IsSolid(hardness[i]) ? kBlackIndex : kWhiteIndex)
                                : RuleHardness(look[i], rule);
}

std::size_t CountHardnessAgreement(const BYTE* first, const BYTE* second, std::size_t count) {
  std::size_t same = 0;
  for (std::size_t i = 0; i < count; ++i) same += IsSolid(first[i]) == IsSolid(second[i]);
  return same;
}

bool ParseHardnessRule(const char* text, HardnessRule* rule, char* bad, std::size_t badSize) {
  static const struct {
    const char* name;
    HardnessRule bit;
  } kNames[] = {{"black", kSolidBlack},
                {"dark", kSolidDarkGrey},
                {"light", kSolidLightGrey},
                {"white", kSolidWhite},
                {"none", 0}};
  HardnessRule parsed = 0;
  for (const char* at = text;; ++at) {
    const char* end = std::strchr(at, ',');
    const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    bool known = false;
    // The lengths must match too, since strncmp alone would take "dar" for "dark".
    for (const auto& shade : kNames)
      if (std::strlen(shade.name) == length && std::strncmp(at, shade.name, length) == 0) {
        parsed |= shade.bit;
        known = true;
      }
    if (!known) {
      std::snprintf(bad, badSize, "%.*s", static_cast<int>(length), at);
      return false;
    }
    if (!end) break;
    // Rests on the comma, which the loop's ++at then steps over. A trailing comma leaves an empty
    // word, which matches no name and fails the parse.
    at = end;
  }
  *rule = parsed;
  return true;
}
