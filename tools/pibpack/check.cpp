// Level checks: what in a level the game's doors, exits and flames can't live with.
#include "check.h"

#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "objects.h"

namespace {

// Tests level records against a set of rules and reports what breaks them. CheckLevel turns one
// record into findings: placed objects go through CheckObject, which compares an object's box with
// the picture and the hardness pixels, and the skills and text fields are tested after them.
// RunCheck loads a pack or scripts, gathers the findings level by level and prints them as
// warnings or as one JSON document. A finding carries parameter slots rather than a source
// position; Keywords and Statement turn those into keywords and a place in the script.
std::string Span(const char* what, int first, int behind) {
  // `behind` is one past the last number: 10 and 14 give "10 to 13", while 52 and 53 give just
  // "52".
  return std::string(what) + " " + std::to_string(first) +
         (behind - 1 > first ? " to " + std::to_string(behind - 1) : "");
}

std::string Describe(const LevelObject& object) {
  return object.Name() + " at (" + std::to_string(object.x) + ", " + std::to_string(object.y) + ")";
}

std::string BoxText(const Box& box) {
  return "its " + std::to_string(box.width) + " x " + std::to_string(box.height) + " box (" +
         Span("columns", box.left, box.right()) + ", " + Span("rows", box.top, box.bottom()) + ")";
}

int SolidIn(const Record& record, const Box& box) {
  // Cutting the box to the picture first keeps HardPixel from being asked about pixels outside it.
  Box on = Intersect(box, kPictureBox);
  int solid = 0;
  for (int y = on.top; y < on.bottom(); ++y)
    for (int x = on.left; x < on.right(); ++x) solid += HardPixel(record, x, y);
  return solid;
}

// The picture's edges that `box` reaches beyond.
std::string EdgesCrossed(const Box& box) {
  std::vector<const char*> edges;
  if (box.left < kPictureBox.left) edges.push_back("left");
  if (box.right() > kPictureBox.right()) edges.push_back("right");
  if (box.top < kPictureBox.top) edges.push_back("top");
  if (box.bottom() > kPictureBox.bottom()) edges.push_back("bottom");
  std::string text;
  // A box over a corner crosses two edges and gives, for example, "left and top edges".
  for (std::size_t i = 0; i < edges.size(); ++i) text += (i ? " and " : "") + std::string(edges[i]);
  return text + (edges.size() > 1 ? " edges" : " edge");
}

void CheckObject(const Record& record, const LevelObject& object, std::vector<Finding>* found) {
  // The position statement a finding points at first: y where the trouble
  // is above or below, x where it is beside.
  const Box& box = object.box;
  const bool vertical = box.top < kPictureBox.top || box.bottom() > kPictureBox.bottom();
  auto add = [&](const char* rule, const std::string& message, bool yFirst) {
    std::vector<int> slots = {object.xSlot, object.ySlot};
    if (yFirst) std::swap(slots[0], slots[1]);
    found->push_back({rule, object.Name(), message, slots});
  };
  Box on = Intersect(box, kPictureBox);
  if (on.empty()) {
    add("off-picture",
        Describe(object) + " is off the picture: " + BoxText(box) +
            " lies outside its columns 0 to 255 and rows 0 to 51",
        vertical);
    // Without this return the edge test would report the same box again, since its cut size
    // differs too.
    return;
  }
  // A cut that changes the size means that part of the box sticks out: one 10 wide from column 250
  // keeps 6 columns, 250 to 255.
  if (on.width != box.width || on.height != box.height)
    add("edge",
        Describe(object) + ": " + BoxText(box) + " crosses the picture's " + EdgesCrossed(box),
        vertical);
  // Flames are tested for position alone; solid ground inside their box is no finding.
  if (object.kind == ObjectKind::kFlame) return;
  int solid = SolidIn(record, box);
  if (solid)
    add("in-ground",
        Describe(object) + ": " + BoxText(box) + " overlaps solid ground in " +
            std::to_string(solid) + (solid == 1 ? " pixel" : " pixels"),
        true);
  if (object.kind != ObjectKind::kExit) return;
  // Pibblers walk into an exit: it needs ground in the row under its box.
  Box under{box.left, box.bottom(), box.width, 1};
  // An exit whose box ends at row 51 has row 52 under it, outside the picture. This is told apart
  // because the cut row would be empty and leave the other message no row to name.
  if (under.top >= kPictureBox.bottom()) {
    add("exit-ground",
        Describe(object) +
            " has no solid ground under it: the row under its box is below the picture",
        true);
  } else if (!SolidIn(record, under)) {
    // One solid pixel under the box is enough, so here the whole row is open. It is cut to the
    // picture so that the message names just the columns that were looked at.
    Box row = Intersect(under, kPictureBox);
    add("exit-ground",
        Describe(object) + " has no solid ground under it: " + Span("row", row.top, row.bottom()) +
            ", " + Span("columns", row.left, row.right()) + ", is open in the hardness picture",
        true);
  }
}

}  // namespace

std::vector<Finding> CheckLevel(const Record& record) {
  std::vector<Finding> found;
  for (const LevelObject& object : LevelObjects(record))
    if (object.placed) CheckObject(record, object, &found);
  bool skills = false;
  // Slots 0 to 7 are the eight skills; a single one that isn't 0 is enough to pass.
  for (int slot = 0; slot < 8; ++slot) skills = skills || Param(record, slot);
  if (!skills) {
    std::vector<int> slots;
    for (int slot = 0; slot < 8; ++slot) slots.push_back(slot);
    found.push_back({"no-skills", "",
                     "the level gives no skills: climber, floater, bomber, blocker, builder, "
                     "basher, miner and digger are all 0",
                     slots});
  }
  static const char* const kFields[] = {"description", "rating 1", "rating 2", "rating 3"};
  for (int field = 0; field < 4; ++field) {
    std::string text = TextField(record, field);
    // A text of 48 characters passes and one of 49 is reported, even if it was exactly that long
    // and lost nothing. Past this line there are at least 49 characters, so taking the last 12
    // can't run off the front.
    if (text.size() < kTextFieldSize - 1) continue;
    std::vector<int> slots;
    // The description has no parameter slot and is known by `field` alone; rating message 2 takes
    // slot kIfPibIn1 + 1.
    if (field) slots.push_back(kIfPibIn1 + field - 1);
    found.push_back({"text-cut", kFields[field],
                     std::string(field ? "rating message " + std::to_string(field)
                                       : std::string("the description")) +
                         " fills its field (" + std::to_string(kTextFieldSize - 1) +
                         " characters), where a longer text is cut: it ends \"..." +
                         text.substr(text.size() - 12) + "\"",
                     slots, field});
  }
  return found;
}

namespace {

// The keywords whose statements give what a finding is about, the one to
// point at first.
std::vector<std::string> Keywords(const Finding& finding) {
  std::vector<std::string> keywords;
  if (finding.field == 0) keywords.push_back("description");
  for (int slot : finding.slots) keywords.push_back(Keyword(slot));
  return keywords;
}

// The first statement of the level's script behind a finding: line and column,
// or (0, 0) when the script gives none of its keywords.
std::pair<unsigned long, unsigned long> Statement(const LoadedPack& loaded, int level,
                                                  const Finding& finding) {
  const auto& statements = loaded.statements[level];
  // The keywords come in order of preference: a finding that puts y first falls back to the x
  // statement when the script gives no y.
  for (const std::string& keyword : Keywords(finding)) {
    auto at = statements.find(keyword);
    if (at != statements.end()) return at->second;
  }
  return {0, 0};
}

// Where a finding is: by level in a pack file; in a script, at the statement
// behind it, as the compilers write it.
std::string Place(const LoadedPack& loaded, int level, const Finding& finding) {
  if (loaded.scripts.empty()) return loaded.path + ": level " + std::to_string(level + 1);
  auto [line, column] = Statement(loaded, level, finding);
  std::string place = loaded.scripts[level];
  if (line) {
    place += ':';
    place += std::to_string(line);
    place += ':';
    place += std::to_string(column);
  }
  return place;
}

}  // namespace

int RunCheck(const std::string& path, bool json) {
  LoadedPack loaded;
  if (!OpenPack(path, 0, &loaded)) return 1;
  // Set up as an array, so that a run without findings prints [] and not null.
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  int count = 0;
  const bool scripts = !loaded.scripts.empty();
  for (std::size_t i = 0; i < loaded.records.size(); ++i)
    for (const Finding& finding : CheckLevel(loaded.records[i])) {
      // A script's reader tells exactly which text it cut, and warns.
      if (scripts && finding.rule == "text-cut") continue;
      // Counted after the skip, so a skipped finding doesn't affect the exit status by itself.
      ++count;
      if (json) {
        nlohmann::ordered_json entry;
        entry["level"] = i + 1;
        if (scripts) {
          // dump() throws on bytes that aren't valid UTF-8, so names and messages go through Utf8
          // first.
          entry["script"] = Utf8(loaded.scripts[i]);
          auto [line, column] = Statement(loaded, static_cast<int>(i), finding);
          if (line) {
            entry["line"] = line;
            entry["column"] = column;
          }
        }
        entry["rule"] = finding.rule;
        entry["object"] = finding.object;
        entry["keywords"] = Keywords(finding);
        entry["message"] = Utf8(finding.message);
        findings.push_back(entry);
      } else {
        std::cout << Utf8(Place(loaded, static_cast<int>(i), finding))
                  << ": warning: " << Utf8(finding.message) << " [" << finding.rule << "]\n";
      }
    }
  const int warnings = loaded.readerWarnings;
  if (json) {
    nlohmann::ordered_json document;
    document["file"] = Utf8(path);
    document["level_count"] = loaded.records.size();
    document["findings"] = findings;
    if (scripts) document["reader_warnings"] = warnings;
    std::cout << document.dump(2) << "\n";
  } else {
    // The summary goes to standard error, which leaves standard output to the warnings.
    std::size_t levels = loaded.records.size();
    std::cerr << "pibpack: " << path << ": " << levels << (levels == 1 ? " level, " : " levels, ")
              << (count ? std::to_string(count) : "no") << (count == 1 ? " finding" : " findings");
    if (scripts)
      std::cerr << ", " << (warnings ? std::to_string(warnings) : "no")
                << (warnings == 1 ? " warning" : " warnings") << " from the script reader";
    std::cerr << "\n";
  }
  // Reads as (count || warnings) ? 1 : 0, so a script without findings still gives 1 when its
  // reader warned.
  return count || warnings ? 1 : 0;
}
