// pibpack info, show and verify: what the file and its levels hold.
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands.h"
#include "source.h"

// Loads a pack and checks the level asked for. Level 0 passes and stands for the whole pack, so
// with three levels 0 to 3 are accepted and 4 is refused. LoadSource reports its own failures, so
// only the later checks complain here.
bool OpenPack(const std::string& path, int level, LoadedPack* loaded, bool scripts) {
  if (!LoadSource(path, loaded, scripts)) return false;
  std::string fatal = FatalProblem(*loaded);
  if (!fatal.empty()) {
    Complain(path + ": " + fatal);
    return false;
  }
  if (level < 0 || level > static_cast<int>(loaded->records.size())) {
    Complain(path + ": there is no level " + std::to_string(level) + "; the pack holds " +
             std::to_string(loaded->records.size()));
    return false;
  }
  return true;
}

// Gives the usage status 2 whatever the file is like. The pack is loaded only to add its level
// count to the message; if that fails, the count stays empty and the load error is not printed.
int RefuseLevel(const std::string& path) {
  LoadedPack loaded;
  std::string error;
  std::string count;
  if (LoadPack(path, &loaded, &error) && FatalProblem(loaded).empty()) {
    std::size_t n = loaded.records.size();
    count = " (the pack has " + std::to_string(n) + (n == 1 ? " level)" : " levels)");
  }
  Complain("--level must be 1 or more" + count);
  return 2;
}

// A text for the terminal: quoted, with control bytes escaped.
static std::string Quoted(const std::string& bytes) {
  std::ostringstream out;
  out << '"';
  // Unsigned, so that bytes from 0x80 up don't turn negative and get escaped as control bytes.
  // They pass through to Utf8 at the end, while a byte 7 becomes \x07.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\')
      out << '\\' << c;
    else if (c < 0x20 || c == 0x7F)
      out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c) << std::dec;
    else
      out << c;
  }
  out << '"';
  return Utf8(out.str());
}

// Record size over stream size, so a larger number means a tighter packing.
static double Ratio(const PackLevel& level) {
  // `end` is the stream's last byte, not the one behind it: a stream from 10 to 109 is 100 bytes
  // long.
  DWORD stream = level.end + 1 - level.start;
  return static_cast<double>(kRecordSize) / static_cast<double>(stream);
}

// Prints as much as the file allows before it reports what is wrong. That is why it calls
// LoadSource and tests the problems itself, where OpenPack would refuse the file before a line is
// printed.
int RunInfo(const std::string& path) {
  LoadedPack loaded;
  if (!LoadSource(path, &loaded, true)) return 1;
  const PackFileHeader& h = loaded.header;
  // How far the parse of the file came; it decides which header lines below are printed.
  const FileProblem stop = loaded.fileProblem.problem;
  if (loaded.scripts.empty())
    std::cout << "file:        " << path << " (" << loaded.bytes.size() << " bytes)\n";
  else
    std::cout << "file:        " << path
              << " (a level script; the file piblev makes of its chain: " << loaded.bytes.size()
              << " bytes)\n";
  // Without the signature no header field is worth showing, so only the file line has gone out by
  // now.
  if (stop == FileProblem::kNotTi86) {
    Complain(path + ": " + FatalProblem(loaded));
    return 1;
  }
  std::cout << "signature:   **TI86**\n"
            << "comment:     " << Quoted(h.comment) << "\n";
  // With these outcomes the variable's header fields are printed, even if the file is then
  // refused. Any other problem skips them and goes straight to the complaint.
  if (stop == FileProblem::kNone || stop == FileProblem::kNotString ||
      stop == FileProblem::kDataTruncated) {
    std::cout << "variable:    " << Quoted(VariableName(h)) << ", name length "
              << unsigned(h.nameLength) << ", type " << unsigned(h.varType)
              << (h.varType == kStringType ? " (string)" : "") << "\n"
              << "lengths:     data section " << h.dataSectionLength << ", variable header "
              << h.varHeaderLength << ", variable data " << h.varDataLength << " and "
              << h.varDataLengthAgain << ", string " << h.stringLength << "\n";
  }
  if (stop != FileProblem::kNone) {
    Complain(path + ": " + FatalProblem(loaded));
    return 1;
  }
  std::cout << "checksum:    stored " << h.storedChecksum << ", computed " << h.computedChecksum
            << (h.storedChecksum == h.computedChecksum ? ", holds" : ", DOES NOT HOLD") << "\n"
            << "pack:        " << loaded.packSize() << " bytes, " << loaded.records.size()
            << (loaded.records.size() == 1 ? " level" : " levels") << "\n";
  // `where` and, for a script chain, `scripts` run parallel to `records`: one index serves all
  // three.
  for (std::size_t i = 0; i < loaded.records.size(); ++i) {
    const PackLevel& level = loaded.where[i];
    std::ostringstream ratio;
    ratio << std::fixed << std::setprecision(2) << Ratio(level);
    std::cout << "level " << std::setw(2) << i + 1 << ":    "
              << (loaded.scripts.empty() ? "" : loaded.scripts[i] + ", ") << "stream at "
              << level.start << ", " << level.end + 1 - level.start << " bytes for the "
              << kRecordSize << "-byte record, ratio " << ratio.str() << ":1\n";
  }
  // A warning is printed among the facts and leaves the exit status alone, whereas RunVerify fails
  // on the same text.
  std::string warning = FileWarning(loaded);
  if (!warning.empty()) std::cout << "warning:     " << warning << "\n";
  // Tested after the level list, so the levels that were parsed are shown before the pack's own
  // problem ends the run with status 1.
  if (loaded.packProblem.problem != PackProblem::kNone) {
    Complain(path + ": " + FatalProblem(loaded));
    return 1;
  }
  return 0;
}

static std::string Direction(bool left) { return left ? "left" : "right"; }

// Prints one level as text; `index` counts from 0 and the printed number from 1. LevelJson gives
// the same level as JSON, so a field added to one usually belongs in the other.
static void ShowLevel(std::ostream& out, const LoadedPack& loaded, int index) {
  const Record& r = loaded.records[index];
  const PackLevel& where = loaded.where[index];
  out << "level " << index + 1 << " of " << loaded.records.size() << " ("
      << (loaded.scripts.empty() ? "" : Quoted(loaded.scripts[index]) + ", ")
      << "stream at pack offset " << where.start << ", " << where.end + 1 - where.start
      << " bytes)\n";
  out << "  description      " << Quoted(TextField(r, 0)) << "\n";
  out << "  skills          ";
  // The skills are parameter slots 0 to 7. The cast matters wherever a parameter is streamed: a
  // byte-sized value would otherwise come out as a character.
  for (int slot = 0; slot < 8; ++slot)
    out << " " << Keyword(slot) << " " << unsigned(Param(r, slot));
  out << "\n";
  // Each door's keywords lie four slots behind those of the door before, so n = 1 reads kStartX1 +
  // 4 and kStartY1 + 4. The exits follow the same stride.
  for (int n = 0; n < 2; ++n) {
    DoorInfo door = Door(r, n);
    out << "  door " << n + 1 << "           " << Keyword(kStartX1 + 4 * n) << " " << door.x << ", "
        << Keyword(kStartY1 + 4 * n) << " " << door.y << ", start" << n + 1 << "direction "
        << Direction(door.left) << "\n";
  }
  for (int n = 0; n < 2; ++n) {
    ExitInfo exit = Exit(r, n);
    out << "  exit " << n + 1 << "           " << Keyword(kEndX1 + 4 * n) << " " << exit.x << ", "
        << Keyword(kEndY1 + 4 * n) << " " << exit.y << "\n";
  }
  for (int n = 0; n < 3; ++n) {
    FlameInfo flame = Flame(r, n);
    // Four slots in a row make up a flame: x, y, start and length. The third flame therefore
    // begins at kFlameX1 + 8.
    int base = kFlameX1 + 4 * n;
    // The direction has no slot of its own here; it comes decoded in FlameInfo, and the raw start
    // byte is printed beside it.
    out << "  flame " << n + 1 << "          " << Keyword(base) << " " << flame.x << ", "
        << Keyword(base + 1) << " " << flame.y << ", " << Keyword(base + 2) << " " << flame.start
        << ", flame" << n + 1 << "direction " << kFlameDirections[flame.direction] << ", "
        << Keyword(base + 3) << " " << flame.length << " (start byte " << flame.byte
        << (flame.isDefault ? ", the default" : "") << ")\n";
  }
  out << "  time             " << Keyword(28) << " " << unsigned(Param(r, 28)) << ", "
      << Keyword(29) << " " << unsigned(Param(r, 29)) << "\n";
  out << "  totals           " << Keyword(30) << " " << unsigned(Param(r, 30)) << ", "
      << Keyword(31) << " " << unsigned(Param(r, 31)) << ", " << Keyword(32) << " "
      << unsigned(Param(r, 32)) << "\n";
  // Text field 0 is the description, so the message of rating n is field n + 1.
  for (int n = 0; n < 3; ++n)
    out << "  rating " << n + 1 << "         " << Keyword(kIfPibIn1 + n) << " "
        << unsigned(Param(r, kIfPibIn1 + n)) << ", " << Quoted(TextField(r, n + 1)) << "\n";
}

// Builds the JSON object of one level. The ordered type keeps the keys in the order they are
// assigned, so moving a line here changes the output.
static nlohmann::ordered_json LevelJson(const LoadedPack& loaded, int index) {
  using json = nlohmann::ordered_json;
  const Record& r = loaded.records[index];
  json level;
  level["level"] = index + 1;
  // The key is absent for a pack file, which has no scripts to name.
  if (!loaded.scripts.empty()) level["script"] = Utf8(loaded.scripts[index]);
  // A braced list of pairs that each begin with a string becomes a JSON object, not an array of
  // arrays.
  level["stream"] = {{"offset", loaded.where[index].start},
                     {"length", loaded.where[index].end + 1 - loaded.where[index].start}};
  // All slots under their keywords, as stored. The groups below repeat many of them in a decoded,
  // friendlier shape.
  json parameters = json::object();
  for (int slot = 0; slot < kParamCount; ++slot) parameters[Keyword(slot)] = Param(r, slot);
  level["parameters"] = parameters;
  json skills = json::object();
  for (int slot = 0; slot < 8; ++slot) skills[Keyword(slot)] = Param(r, slot);
  level["skills"] = skills;
  level["doors"] = json::array();
  level["exits"] = json::array();
  for (int n = 0; n < 2; ++n) {
    DoorInfo door = Door(r, n);
    level["doors"].push_back({{"x", door.x}, {"y", door.y}, {"direction", Direction(door.left)}});
    ExitInfo exit = Exit(r, n);
    level["exits"].push_back({{"x", exit.x}, {"y", exit.y}});
  }
  level["flames"] = json::array();
  for (int n = 0; n < 3; ++n) {
    FlameInfo flame = Flame(r, n);
    level["flames"].push_back({{"x", flame.x},
                               {"y", flame.y},
                               {"start", flame.start},
                               {"length", flame.length},
                               {"direction", kFlameDirections[flame.direction]},
                               {"start_byte", flame.byte},
                               {"default", flame.isDefault}});
  }
  level["time"] = {{"minute", Param(r, 28)}, {"second", Param(r, 29)}};
  level["totout"] = Param(r, 30);
  level["totin"] = Param(r, 31);
  level["speed"] = Param(r, 32);
  level["description"] = Utf8(TextField(r, 0));
  level["ratings"] = json::array();
  for (int n = 0; n < 3; ++n)
    level["ratings"].push_back(
        {{"number", Param(r, kIfPibIn1 + n)}, {"message", Utf8(TextField(r, n + 1))}});
  return level;
}

int RunShow(const std::string& path, int level, bool json) {
  LoadedPack loaded;
  if (!OpenPack(path, level, &loaded)) return 1;
  // A half-open range of indexes: level 2 gives 1 to 2, so one level, and level 0 gives 0 to the
  // number of records. OpenPack has already checked the upper bound.
  int first = level ? level - 1 : 0;
  int last = level ? level : static_cast<int>(loaded.records.size());
  if (json) {
    nlohmann::ordered_json document;
    document["file"] = path;
    document["name"] = Utf8(VariableName(loaded.header));
    // Counts the whole pack, even when a single level is written below.
    document["level_count"] = loaded.records.size();
    document["levels"] = nlohmann::ordered_json::array();
    for (int i = first; i < last; ++i) document["levels"].push_back(LevelJson(loaded, i));
    // A file name need not be UTF-8; the texts are made so already.
    std::cout << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
    return 0;
  }
  std::cout << "pack " << Quoted(VariableName(loaded.header)) << ", " << loaded.records.size()
            << (loaded.records.size() == 1 ? " level\n" : " levels\n");
  for (int i = first; i < last; ++i) ShowLevel(std::cout, loaded, i);
  return 0;
}

// Takes pack files only: the false makes LoadSource refuse a level script. Success needs a pack
// with neither a fatal problem nor a warning, and only then does a line go to standard output.
int RunVerify(const std::string& path) {
  LoadedPack loaded;
  if (!LoadSource(path, &loaded, false)) return 1;
  std::string fatal = FatalProblem(loaded);
  if (!fatal.empty()) {
    Complain(path + ": " + fatal);
    return 1;
  }
  std::string warning = FileWarning(loaded);
  if (!warning.empty()) {
    Complain(path + ": " + warning);
    return 1;
  }
  std::cout << path << ": sound, " << loaded.records.size()
            << (loaded.records.size() == 1 ? " level" : " levels") << " in " << loaded.packSize()
            << " pack bytes, checksum " << loaded.header.storedChecksum << "\n";
  return 0;
}
