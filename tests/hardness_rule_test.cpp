// Hardness by rule: the hardness a rule gives each shade, the exceptions a
// designer paints, and how they stay when the look changes.
#include "image/hardness_rule.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Checks rules that turn a row of look shades into black (solid) or white (empty) hardness, and
// the marks that keep painted pixels apart from the rule. Tables fix the results for single
// shades, and a randomised run then compares the functions with one another. The path is the same
// throughout: a rule and a look give derived hardness, painted pixels that differ from it are
// marked, and the marks are applied to a new look with the painted hardness already in the output
// buffer.
constexpr BYTE kBlack = 0, kDark = 8, kLight = 7, kWhite = 15;

struct RuleCase {
  const char* names;
  HardnessRule rule;
  BYTE black, dark, light, white;  // the hardness each look shade gets
};

// The order of the names does not matter: "light,dark" gives the same set as dark and light grey
// joined by OR.
const RuleCase kRuleCases[] = {
    {"black,dark,light", kDefaultHardnessRule, kBlack, kBlack, kBlack, kWhite},
    {"black", kSolidBlack, kBlack, kWhite, kWhite, kWhite},
    {"light,dark", kSolidDarkGrey | kSolidLightGrey, kWhite, kBlack, kBlack, kWhite},
    {"white", kSolidWhite, kWhite, kWhite, kWhite, kBlack},
    {"black,dark,light,white", kEveryShade, kBlack, kBlack, kBlack, kBlack},
    {"none", 0, kWhite, kWhite, kWhite, kWhite},
};

TEST(HardnessRule, GivesEachShadeTheHardnessOfTheNamedSet) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.names);
    // Starts away from 0 because "none" parses to 0, and a result that was never written would
    // then pass.
    HardnessRule rule = 99;
    char bad[16] = "";
    ASSERT_TRUE(ParseHardnessRule(c.names, &rule, bad, sizeof bad));
    EXPECT_EQ(rule, c.rule);
    const BYTE look[] = {kBlack, kDark, kLight, kWhite};
    // 1 is neither black nor white, so an entry left unwritten fails its check.
    BYTE hardness[4] = {1, 1, 1, 1};
    DeriveHardness(look, 4, rule, hardness);
    EXPECT_EQ(hardness[0], c.black);
    EXPECT_EQ(hardness[1], c.dark);
    EXPECT_EQ(hardness[2], c.light);
    EXPECT_EQ(hardness[3], c.white);
  }
}

TEST(HardnessRule, TakesEveryIndexButTheThreeShadesAsWhite) {
  // An exact-layout BMP keeps its indexes; the planes show all others as white.
  for (unsigned index = 0; index < 256; ++index) {
    const BYTE look = static_cast<BYTE>(index);
    const bool shade = look == kBlack || look == kDark || look == kLight;
    BYTE hardness;
    // The two rules are complements here, so each index must flip between them: index 3 counts as
    // white and gives black now, then white under the default rule.
    DeriveHardness(&look, 1, kSolidWhite, &hardness);
    EXPECT_EQ(hardness, shade ? kWhite : kBlack) << index;
    DeriveHardness(&look, 1, kDefaultHardnessRule, &hardness);
    EXPECT_EQ(hardness, shade ? kBlack : kWhite) << index;
  }
}

TEST(HardnessRule, RefusesAWordThatIsNoShade) {
  // The word reported is the first unknown one exactly as it stands: case counts, blanks are not
  // trimmed, and a trailing comma leaves an empty word.
  const std::pair<const char*, const char*> kCases[] = {
      {"grey", "grey"}, {"black,gray", "gray"}, {"black,", ""},
      {"", ""},         {"Black", "Black"},     {"black, dark", " dark"}};
  for (const auto& [names, word] : kCases) {
    SCOPED_TRACE(names);
    HardnessRule rule = 5;
    // Filled beforehand so that the cases expecting an empty word prove the buffer was written.
    char bad[16] = "x";
    EXPECT_FALSE(ParseHardnessRule(names, &rule, bad, sizeof bad));
    EXPECT_STREQ(bad, word);
    EXPECT_EQ(rule, 5u) << "the rule is left as it was";
  }
}

TEST(HardnessExceptions, AreThePixelsThatDepartFromTheRule) {
  const BYTE look[] = {kBlack, kBlack, kDark, kLight, kWhite, kWhite, 3};
  const BYTE hardness[] = {kBlack, kWhite, kWhite, 4, kWhite, kBlack, kWhite};
  const BYTE expected[] = {0, 1, 1, 1, 0, 1, 0};  // 4 is empty, as the plane reads it
  BYTE exceptions[7];
  // The default rule gives four blacks, then three whites. The painted row differs at 1, 2, 3 and
  // 5, which makes four; look index 3 at the end counts as white and agrees.
  EXPECT_EQ(FindHardnessExceptions(look, hardness, 7, kDefaultHardnessRule, exceptions), 4u);
  EXPECT_EQ(std::vector<BYTE>(exceptions, exceptions + 7),
            std::vector<BYTE>(expected, expected + 7));
}

// One pixel painted, then its look changed.
struct ChangeCase {
  const char* what;
  BYTE look, painted, newLook;
  HardnessRule rule;
  BYTE expected;
};

// In the first four rows the painted value departs from the rule and must survive; in the other
// four it agrees, so the new look decides.
const ChangeCase kChangeCases[] = {
    {"solid painted on white stays on black", kWhite, kBlack, kBlack, kDefaultHardnessRule, kBlack},
    {"solid painted on white stays on white", kWhite, kBlack, kWhite, kDefaultHardnessRule, kBlack},
    {"empty painted on black stays on grey", kBlack, kWhite, kDark, kDefaultHardnessRule, kWhite},
    {"empty painted on black stays on white", kBlack, kWhite, kWhite, kDefaultHardnessRule, kWhite},
    {"empty light grey under a rule of black follows it onto black", kLight, kWhite, kBlack,
     kSolidBlack, kBlack},
    {"the rule on black", kBlack, kBlack, kWhite, kDefaultHardnessRule, kWhite},
    {"the rule on white", kWhite, kWhite, kLight, kDefaultHardnessRule, kBlack},
    {"the rule on grey under a rule of white", kDark, kWhite, kWhite, kSolidWhite, kBlack},
};

TEST(HardnessExceptions, StayWhereTheyWerePaintedWhenTheLookChanges) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.what);
    BYTE exception;
    FindHardnessExceptions(&c.look, &c.painted, 1, c.rule, &exception);
    // The mark tells only that a pixel departs, not its value, so the painted value must be in the
    // buffer before the call.
    BYTE hardness = c.painted;
    ApplyHardnessExceptions(&c.newLook, &exception, 1, c.rule, &hardness);
    EXPECT_EQ(hardness, c.expected);
  }
}

TEST(HardnessExceptions, GiveThePaintedHardnessBackAndFollowTheRuleElsewhere) {
  // A fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 random(86);
  const BYTE shades[] = {kBlack, kDark, kLight, kWhite};
  for (HardnessRule rule = 0; rule <= kEveryShade; ++rule) {
    std::vector<BYTE> look(13312), painted(13312), newLook(13312), exceptions(13312);
    for (std::size_t i = 0; i < look.size(); ++i) {
      look[i] = shades[random() % 4];
      // A third of the pixels are drawn again and one in four of those gets its old shade, so
      // about a quarter really change.
      newLook[i] = random() % 3 ? look[i] : shades[random() % 4];
      painted[i] = random() % 2 ? kBlack : kWhite;
    }
    const std::size_t count =
        FindHardnessExceptions(look.data(), painted.data(), look.size(), rule, exceptions.data());
    std::vector<BYTE> hardness = painted;
    ApplyHardnessExceptions(look.data(), exceptions.data(), look.size(), rule, hardness.data());
    EXPECT_EQ(hardness, painted) << "rule " << rule << ": the same look gives the same hardness";
    EXPECT_EQ(CountHardnessAgreement(hardness.data(), painted.data(), look.size()), look.size());
    std::vector<BYTE> derived(look.size());
    DeriveHardness(look.data(), look.size(), rule, derived.data());
    // Each pixel either agrees with the rule or is an exception, so the two counts must add up to
    // the whole size.
    EXPECT_EQ(CountHardnessAgreement(derived.data(), painted.data(), look.size()),
              look.size() - count);

    // The marks still come from the old look. Finding them again from the new one would count
    // rule-following pixels as painted.
    ApplyHardnessExceptions(newLook.data(), exceptions.data(), look.size(), rule, hardness.data());
    DeriveHardness(newLook.data(), look.size(), rule, derived.data());
    for (std::size_t i = 0; i < look.size(); ++i)
      ASSERT_EQ(hardness[i], exceptions[i] ? painted[i] : derived[i])
          << "rule " << rule << ", " << i;
  }
}

}  // namespace
