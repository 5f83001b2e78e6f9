// show and show --json against records whose every value a script set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/record.h"
#include "pibpack_support.h"

namespace {

// The first level's script, which goes behind the bitmap lines. Three things are chosen for their
// effect: digger is more than a byte holds, flame 2 has a direction but no start, and flame 3 is
// not mentioned at all. The \xe9 bytes are a one-byte e acute, to be turned into Unicode for JSON.
const char kKnown[] =
    "name = SHOWME\nnext = b.txt\n"
    "description = Known record\n"
    "climber = 1\nfloater = 2\nbomber = 3\nblocker = 4\nbuilder = 5\nbasher = 6\n"
    "miner = 7\ndigger = 300\n"
    "startx1 = 24\nstarty1 = 8\nstart1direction = right\n"
    "startx2 = 184\nstarty2 = 6\nstart2direction = left\n"
    "endx1 = 236\nendy1 = 40\nendx2 = 12\nendy2 = 44\n"
    "flamex1 = 126\nflamey1 = 32\nflame1start = 4\nflame1len = 16\nflame1direction = up\n"
    "flamex2 = 50\nflamey2 = 30\nflame2direction = down\n"
    "minute = 5\nsecond = 30\ntotout = 20\ntotin = 10\nspeed = 50\n"
    "ifpibin1 = 20, Perfect!\nifpibin2 = 15, Good \xe9t\xe9\nifpibin3 = 10, Okay\n";

// One value of the JSON document and the path to it. The lookup uses at(), which throws for a path
// that isn't there, so a missing member fails the test instead of comparing as null.
struct Expected {
  const char* pointer;
  nlohmann::json value;
};

// Most values are the script's own, but some are what the record's bytes make of them. digger 300
// wraps to 300 - 256 = 44. starty2 is 6 with 128 added for left, 134. Flame 2 has start 0 and the
// direction down, which alone gives the start byte 64. Flame 3 was never given and reads 255,
// which counts as default. Where an object is expected it must match whole, so an extra member
// fails.
const Expected kExpected[] = {
    {"/name", "SHOWME"},
    {"/level_count", 2},
    {"/levels/0/level", 1},
    {"/levels/0/description", "Known record"},
    {"/levels/0/skills/climber", 1},
    {"/levels/0/skills/miner", 7},
    {"/levels/0/skills/digger", 44},
    {"/levels/0/doors/0", {{"x", 24}, {"y", 8}, {"direction", "right"}}},
    {"/levels/0/doors/1", {{"x", 184}, {"y", 6}, {"direction", "left"}}},
    {"/levels/0/parameters/starty2", 134},
    {"/levels/0/exits/1", {{"x", 12}, {"y", 44}}},
    {"/levels/0/flames/0/start", 4},
    {"/levels/0/flames/0/length", 16},
    {"/levels/0/flames/0/direction", "up"},
    {"/levels/0/flames/1/start_byte", 64},
    {"/levels/0/flames/1/direction", "down"},
    {"/levels/0/flames/1/default", false},
    {"/levels/0/flames/2/start_byte", 255},
    {"/levels/0/flames/2/default", true},
    {"/levels/0/parameters/flame3start", 255},
    {"/levels/0/time", {{"minute", 5}, {"second", 30}}},
    {"/levels/0/totout", 20},
    {"/levels/0/totin", 10},
    {"/levels/0/speed", 50},
    {"/levels/0/ratings/0", {{"number", 20}, {"message", "Perfect!"}}},
    {"/levels/0/ratings/1/message", "Good \u00e9t\u00e9"},
    {"/levels/0/ratings/2/number", 10},
    {"/levels/1/description", "Second"},
    {"/levels/1/skills/climber", 0},
};

// Two levels from two scripts: a.txt names b.txt as the next one, and only a.txt is passed to
// piblev. An empty string means the build failed, which each caller that reads the pack asserts
// against first.
std::string KnownPack(const ScratchDir& dir) {
  return BuildPack(dir, {{"a.txt", kFixturePictures + std::string(kKnown)},
                         {"b.txt", kFixturePictures + std::string("description = Second\n")}});
}

TEST(ShowJson, GivesTheValuesTheScriptSet) {
  ScratchDir dir;
  std::string pack = KnownPack(dir);
  ASSERT_FALSE(pack.empty());
  ProgramRun show = RunPibpack({"show", pack, "--json"}, dir.path());
  ASSERT_EQ(show.status, 0) << show.err;
  nlohmann::json document = nlohmann::json::parse(show.out);
  for (const Expected& e : kExpected)
    EXPECT_EQ(document.at(nlohmann::json::json_pointer(e.pointer)), e.value) << e.pointer;
  // Every slot of the keyword table is a parameter, by its keyword.
  EXPECT_EQ(document["levels"][0]["parameters"].size(), std::size_t{kParamCount});
}

TEST(ShowJson, OneLevelAlone) {
  ScratchDir dir;
  std::string pack = KnownPack(dir);
  ASSERT_FALSE(pack.empty());
  ProgramRun show = RunPibpack({"show", pack, "--json", "--level", "2"}, dir.path());
  ASSERT_EQ(show.status, 0) << show.err;
  nlohmann::json document = nlohmann::json::parse(show.out);
  ASSERT_EQ(document["levels"].size(), 1u);
  // The level keeps its number in the pack even though it is now the only element, at index 0.
  EXPECT_EQ(document["levels"][0]["level"], 2);
  EXPECT_EQ(document["levels"][0]["description"], "Second");
  // A level past the end is an error found in the pack, with status 1; a level below one is wrong
  // for any pack and gives status 2, as the Level test checks.
  ProgramRun beyond = RunPibpack({"show", pack, "--level", "3"}, dir.path());
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("there is no level 3; the pack holds 2"), std::string::npos);
}

TEST(Show, NamesEveryParameterByItsKeyword) {
  ScratchDir dir;
  std::string pack = KnownPack(dir);
  ASSERT_FALSE(pack.empty());
  ProgramRun show = RunPibpack({"show", pack, "--level", "1"}, dir.path());
  ASSERT_EQ(show.status, 0) << show.err;
  // The space after the keyword keeps a longer keyword with the same beginning from standing in
  // for it.
  for (int slot = 0; slot < kParamCount; ++slot)
    EXPECT_NE(show.out.find(std::string(ScriptVal[slot]) + " "), std::string::npos) << slot;
  // The text output shows the decoded parts and not the raw bytes: starty2 is 6 here where the
  // JSON parameter is 134, and flame2start is 0 where the start byte is 64.
  for (const char* line : {"startx2 184, starty2 6, start2direction left",
                           "flamex2 50, flamey2 30, flame2start 0, flame2direction down",
                           "ifpibin1 20, \"Perfect!\"", "description      \"Known record\""})
    EXPECT_NE(show.out.find(line), std::string::npos) << line << "\n" << show.out;
}

}  // namespace

namespace {

TEST(Level, BelowOneIsAUsageErrorThatSaysHowManyThereAre) {
  ScratchDir dir;
  std::string pack = KnownPack(dir);
  ASSERT_FALSE(pack.empty());
  // The rule has to hold for both output forms of show and for render. The negative value is
  // joined with an equals sign because a separate -2 could be read as an option.
  const std::vector<std::string> commands[] = {
      {"show", pack, "--level", "0"},
      {"show", pack, "--json", "--level=-2"},
      {"render", pack, "--level", "0", "-o", "pictures"},
  };
  for (const auto& args : commands) {
    ProgramRun run = RunPibpack(args, dir.path());
    EXPECT_EQ(run.status, 2) << args[0];
    // The whole message is compared, count included, so the pack must have been read before the
    // refusal.
    EXPECT_EQ(run.err, "pibpack: --level must be 1 or more (the pack has 2 levels)\n");
    EXPECT_EQ(run.out, "");
  }
  // render has to refuse before it creates its output directory.
  EXPECT_FALSE(FileExists(dir / "pictures"));
  // Without a pack to count, the rule alone.
  ProgramRun missing = RunPibpack({"show", "missing.86s", "--level", "0"}, dir.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "pibpack: --level must be 1 or more\n");
}

}  // namespace
