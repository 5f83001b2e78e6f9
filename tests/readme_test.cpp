// The README's example script, taken from README.md as it stands, builds
// without a warning into the level its statements and comments describe.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compress/stream.h"
#include "core/piblev.h"
#include "core/record.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<BYTE>;

// The first code block of the README's "Level scripts" section.
std::string ExampleScript() {
  const std::string readme = ReadFile(SourcePath("README.md"));
  std::size_t section = readme.find("\n## Level scripts\n");
  if (section == std::string::npos) return "";
  std::size_t open = readme.find("\n```\n", section);
  if (open == std::string::npos) return "";
  std::size_t close = readme.find("\n```\n", open + 5);
  if (close == std::string::npos) return "";
  return readme.substr(open + 5, close + 1 - (open + 5));
}

// The statements of a script as the README writes them, "keyword = value"
// with an optional comment behind a number or a word; texts run to the line's end.
std::multimap<std::string, std::string> Statements(const std::string& script) {
  std::multimap<std::string, std::string> statements;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    std::size_t equals = line.find(" = ");
    if (line.empty() || line[0] == ';' || equals == std::string::npos) continue;
    std::string keyword = line.substr(0, equals), value = line.substr(equals + 3);
    bool text = keyword == "description" || keyword.rfind("ifpibin", 0) == 0 ||
                keyword.find("direction") != std::string::npos;
    if (!text && value.find(" ;") != std::string::npos) value.resize(value.find(" ;"));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    statements.emplace(keyword, value);
  }
  return statements;
}

// The level records of a written file, decoded from its pack.
std::vector<Bytes> Records(const std::string& file) {
  std::vector<Bytes> records;
  if (file.size() < 75) return records;
  const BYTE* pack = reinterpret_cast<const BYTE*>(file.data()) + 73;
  const DWORD size = static_cast<DWORD>(file.size() - 75);
  for (DWORD at = 2; at < size && pack[at] != 0;) {
    Bytes record(kRecordSize + 300, 0);
    DWORD produced = 0, end = 0;
    if (!DecodeStream(pack, size, at, record.data(), static_cast<DWORD>(record.size()), &produced,
                      &end))
      break;
    record.resize(kRecordSize);
    records.push_back(record);
    at = end + 1;
  }
  return records;
}

int Slot(const std::string& keyword) {
  for (int slot = 0; slot < kParamCount; ++slot)
    if (keyword == ScriptVal[slot]) return slot;
  return -1;
}

std::string Text(const Bytes& record, int offset) {
  return std::string(reinterpret_cast<const char*>(&record[static_cast<std::size_t>(offset)]));
}

int LookPixel(int x, int y) { return y < 20 ? 15 : (x / 16) % 3 == 0 ? 8 : (x % 5 ? 0 : 7); }
int HardPixel(int x, int y) { return y > 40 || x < 8 ? 0 : 15; }
int AnimPixel(int x, int y) { return (x + y) % 3 ? 7 : 0; }

TEST(Readme, ExampleScriptBuildsWhatItsCommentsSay) {
  const std::string script = ExampleScript();
  ASSERT_NE(script.find("lookbmp = level1-look.bmp"), std::string::npos) << script;
  const auto statements = Statements(script);
  ScratchDir dir;
  WriteFile(dir / "level1.txt", script);
  WriteFile(dir / "level1-look.bmp", MakeBmp(256, 52, LookPixel));
  WriteFile(dir / "level1-hard.bmp", MakeBmp(256, 52, HardPixel));
  WriteFile(dir / "level1-anim.bmp", MakeBmp(72, 8, AnimPixel));
  // The next script of the chain names no animation: the first one's is kept.
  ASSERT_EQ(statements.find("next")->second, "level2.txt");
  WriteFile(dir / "level2.txt", "lookbmp = level1-look.bmp\nhardbmp = level1-hard.bmp\n");
  RunResult run = RunPiblev({"level1.txt", "pack.86s"}, dir.path(), "", {.separateErrors = true});
  ASSERT_EQ(run.status, 0) << run.output << run.errors;
  const std::string file = ReadFile(dir / "pack.86s");
  EXPECT_EQ(run.errors, Wrote("pack.86s", file, 2)) << "the example has no warning";
  const std::vector<Bytes> records = Records(file);
  ASSERT_EQ(records.size(), 2u);
  const Bytes& level = records[0];
  const BYTE* params = &level[kParams];

  // The variable's name, at most 8 characters.
  const std::string name = statements.find("name")->second;
  EXPECT_LE(name.size(), 8u);
  EXPECT_EQ(file.substr(61, name.size()), name);
  // Every number lands in its keyword's byte; the bytes a direction shares
  // are checked with their direction below.
  int numbers = 0;
  for (const auto& [keyword, value] : statements) {
    int slot = Slot(keyword);
    if (slot < 0 || slot == kStartY1 || slot == kStartY2 || keyword.find("start") == 6) continue;
    ++numbers;
    EXPECT_EQ(params[slot], std::stoi(value.substr(0, value.find(','))) & 255) << keyword;
  }
  EXPECT_GE(numbers, 8);
  // "up, down, left or right": the two top bits of the start byte, the start below them.
  const char* const kFlameWords[] = {"up", "down", "left", "right"};
  int flames = 0, doors = 0;
  for (int n = 1; n <= 3; ++n) {
    auto direction = statements.find("flame" + std::to_string(n) + "direction");
    if (direction == statements.end()) continue;
    ++flames;
    const BYTE start = params[kFlame1Start + 4 * (n - 1)];
    EXPECT_EQ(kFlameWords[start >> 6], direction->second) << "flame " << n;
    auto startGiven = statements.find("flame" + std::to_string(n) + "start");
    ASSERT_NE(startGiven, statements.end()) << "a flame with a direction needs its start";
    const int given = std::stoi(startGiven->second);
    EXPECT_TRUE(given >= 1 && given <= 63) << "the comment asks for 1 to 63";
    EXPECT_EQ(start & 63, given);
  }
  for (int n = 1; n <= 2; ++n) {
    auto direction = statements.find("start" + std::to_string(n) + "direction");
    if (direction == statements.end()) continue;
    ++doors;
    const BYTE y = params[n == 1 ? kStartY1 : kStartY2];
    EXPECT_EQ(y >> 7, direction->second == "left" ? 1 : 0) << "door " << n;
    auto yGiven = statements.find("starty" + std::to_string(n));
    ASSERT_NE(yGiven, statements.end());
    EXPECT_EQ(y & 127, std::stoi(yGiven->second));
  }
  EXPECT_GE(flames, 1);
  EXPECT_GE(doors, 1);
  // Texts run to the end of their lines.
  EXPECT_EQ(Text(level, kDescField), statements.find("description")->second);
  const std::string rating = statements.find("ifpibin1")->second;
  EXPECT_EQ(Text(level, kDescField + kTextFieldSize), rating.substr(rating.find(", ") + 2));
  // "indexes 0 black, 8 dark grey, 7 light grey, others white"; "index 0 where
  // the ground is solid".
  for (int y : {0, 25, 51})
    for (int x : {0, 16, 33, 100, 255}) {
      const int at = y * 32 + x / 8, bit = 7 - x % 8, shade = LookPixel(x, y);
      EXPECT_EQ(level[kLookPlane1 + at] >> bit & 1, shade == 0 || shade == 8) << x << "," << y;
      EXPECT_EQ(level[kLookPlane2 + at] >> bit & 1, shade == 0 || shade == 7) << x << "," << y;
      EXPECT_EQ(level[kHardPlane + at] >> bit & 1, HardPixel(x, y) == 0) << x << "," << y;
    }
  // "(kept for later levels)": the second level's frames are the first one's.
  EXPECT_EQ(Bytes(records[1].begin() + kAnimFrames, records[1].begin() + kParams),
            Bytes(level.begin() + kAnimFrames, level.begin() + kParams));
  EXPECT_NE(Bytes(level.begin() + kAnimFrames, level.begin() + kParams),
            Bytes(kParams - kAnimFrames, 0));
}

}  // namespace
