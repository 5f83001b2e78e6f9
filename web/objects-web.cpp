// The studio's view of a checked pack: each level's doors, exits and flames,
// its findings, the room left in the pack, and the level's screen to draw.
//
//   const char* web_levels(const char* pack_path)
//       Reads the pack file and returns one JSON text:
//       {"pack": P, "limit": L, "room": L - P, "levels": [{"level": 1,
//        "parameters": {keyword: byte, ...}, "objects": [{"id": "door1",
//        "label": "D1", "name": "door 1", "x", "y", "box": [left, top, width,
//        "height"], "direction", "directions": [...], "placed", "keys":
//        {"x", "y", "direction", "start"}, "start"}...], "findings": [{"rule",
//        "object", "message", "keywords": [...]}...]}...]}
//       or null when the file can't be read as a pack. P is the pack's
//       length and L the most the builder lets it have.
//   const unsigned char* web_level_frame(int level)
//       The 320 x 200 palette indexes of the screen the build shows for
//       level `level` (from 1) of the pack web_levels read: the look picture
//       at the top left, the hardness from row 100 (black where solid), the
//       animation frames from row 180. Null for no such level.
#include <emscripten.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "check.h"
#include "core/piblev.h"
#include "messages.h"
#include "objects.h"
#include "pack.h"

namespace {

constexpr int kScreenWidth = 320, kScreenHeight = 200;
constexpr int kHardRow = 100, kStripRow = 180;

LoadedPack Loaded;
std::string Answer;
unsigned char Frame[kScreenWidth * kScreenHeight];

const char* const kIds[] = {"door", "exit", "flame"};

nlohmann::ordered_json ObjectJson(const Record& record, const LevelObject& object) {
  using json = nlohmann::ordered_json;
  const std::string number = std::to_string(object.n + 1);
  json entry;
  entry["id"] = kIds[static_cast<int>(object.kind)] + number;
  entry["label"] = object.Label();
  entry["name"] = object.Name();
  entry["x"] = object.x;
  entry["y"] = object.y;
  entry["box"] = {object.box.left, object.box.top, object.box.width, object.box.height};
  entry["placed"] = object.placed;
  json keys = {{"x", Keyword(object.xSlot)}, {"y", Keyword(object.ySlot)}};
  if (object.kind == ObjectKind::kDoor) {
    keys["direction"] = "start" + number + "direction";
    entry["direction"] = kFlameDirections[object.direction];
    entry["directions"] = {"left", "right"};
  } else if (object.kind == ObjectKind::kFlame) {
    keys["direction"] = "flame" + number + "direction";
    keys["start"] = "flame" + number + "start";
    entry["direction"] = kFlameDirections[object.direction];
    entry["directions"] = {"up", "right", "down", "left"};
    entry["start"] = Flame(record, object.n).start;
  }
  entry["keys"] = keys;
  return entry;
}

nlohmann::ordered_json FindingJson(const Finding& finding) {
  nlohmann::ordered_json entry;
  entry["rule"] = finding.rule;
  entry["object"] = finding.object;
  entry["message"] = Utf8(finding.message);
  nlohmann::ordered_json keywords = nlohmann::ordered_json::array();
  if (finding.field == 0) keywords.push_back("description");
  for (int slot : finding.slots) keywords.push_back(Keyword(slot));
  entry["keywords"] = keywords;
  return entry;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* web_levels(const char* pack_path) {
  using json = nlohmann::ordered_json;
  Loaded = LoadedPack{};
  std::string error;
  if (!LoadPack(pack_path, &Loaded, &error) || !FatalProblem(Loaded).empty()) return nullptr;
  json document;
  document["pack"] = Loaded.packSize();
  document["limit"] = kPackLimit;
  document["room"] = static_cast<long>(kPackLimit) - static_cast<long>(Loaded.packSize());
  document["levels"] = json::array();
  for (std::size_t i = 0; i < Loaded.records.size(); ++i) {
    const Record& record = Loaded.records[i];
    json level;
    level["level"] = i + 1;
    json parameters = json::object();
    for (int slot = 0; slot < kParamCount; ++slot) parameters[Keyword(slot)] = Param(record, slot);
    level["parameters"] = parameters;
    level["objects"] = json::array();
    for (const LevelObject& object : LevelObjects(record))
      level["objects"].push_back(ObjectJson(record, object));
    level["findings"] = json::array();
    for (const Finding& finding : CheckLevel(record))
      level["findings"].push_back(FindingJson(finding));
    document["levels"].push_back(level);
  }
  Answer = document.dump(-1, ' ', false, json::error_handler_t::replace);
  return Answer.c_str();
}

EMSCRIPTEN_KEEPALIVE const unsigned char* web_level_frame(int level) {
  if (level < 1 || level > static_cast<int>(Loaded.records.size())) return nullptr;
  const Record& record = Loaded.records[level - 1];
  std::memset(Frame, 0, sizeof Frame);
  for (int y = 0; y < kPictureBox.height; ++y)
    for (int x = 0; x < kPictureBox.width; ++x) {
      Frame[y * kScreenWidth + x] = LookPixel(record, x, y);
      Frame[(kHardRow + y) * kScreenWidth + x] = HardPixel(record, x, y) ? kBlack : kWhite;
    }
  for (int k = 0; k < 8; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        Frame[(kStripRow + y) * kScreenWidth + 9 * k + x] = FramePixel(record, k, x, y);
  return Frame;
}

}  // extern "C"
