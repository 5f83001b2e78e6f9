// pibpack extract: scripts and bitmaps from which piblev builds the pack again.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

#include "commands.h"
#include "compress/compress.h"
#include "core/record.h"
#include "driver/chain.h"
#include "image/bitmap.h"
#include "image/bmpwrite.h"
#include "platform/platform.h"
#include "report/console.h"
#include "script/script.h"
#include "scriptgen.h"
#include "writefiles.h"

// Turns each level record of a pack into a piblev script and three bitmaps, then runs the scripts
// through the builder to tell where a rebuilt pack would differ. RunExtract collects all output in
// memory, has it written in one call, and only then starts CheckRoundTrip, which reads the scripts
// back from the directory. BuildChain calls PackPlanes and CompareLevel with a pointer to a shared
// RoundTrip. Notes and differences both have the form "level N, field: text", and RunExtract
// matches the part before the colon to drop repeats.
std::string ExtractedStem(int level, int count) {
  char stem[32];
  // Level 7 of 99 gives "level07" and level 7 of 100 gives "level007", so a pack's files sort by
  // name in level order.
  std::snprintf(stem, sizeof stem, "level%0*d", count >= 100 ? 3 : 2, level);
  return stem;
}

namespace {

// The BMP of a picture whose pixel (x, y) has the palette index pixel(x, y).
template <typename Pixel>
std::string MakeBmp(int width, int height, Pixel pixel) {
  std::vector<BYTE> indexes(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) indexes[static_cast<std::size_t>(y) * width + x] = pixel(x, y);
  // WriteBMP gets no buffer size, so the string must have its full length before the call.
  std::string bmp(BMPFileSize(width, height), '\0');
  WriteBMP(indexes.data(), width, height, reinterpret_cast<BYTE*>(bmp.data()));
  return bmp;
}

// A file name as the scripts' comments and the hints give it: a line break
// in a comment would start a statement, so control bytes are escaped.
std::string Escaped(const std::string& name) {
  std::string out;
  // The loop variable is unsigned because a byte from 0x80 up would be negative in a signed char
  // and pass the test below 0x20.
  for (unsigned char c : name) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Five bytes hold a backslash, an x, two hex digits and the NUL; byte 0x1B becomes \x1b.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Indexed by text field. WriteScript's notes and CompareLevel's differences both take the names
// from here, which lets RunExtract match them.
const char* const kFieldNames[4] = {"description", "rating message 1", "rating message 2",
                                    "rating message 3"};

// Each note is also in the text as a comment line; the list is for standard error.
struct LevelScript {
  std::string text;
  std::vector<std::string> notes;
};

// Writes any value, 0 included; leaving out zeros is up to the caller.
void Numeric(std::ostream& out, int slot, int value) {
  out << Keyword(slot) << " = " << value << "\n";
}

// Here index counts from 0, while level numbers in names and notes count from 1. The ratings must
// stay the last section, because the text may end in a statement without a line end.
LevelScript WriteScript(const LoadedPack& loaded, int index, const std::string& packName) {
  const Record& r = loaded.records[index];
  const int count = static_cast<int>(loaded.records.size());
  const std::string stem = ExtractedStem(index + 1, count);
  LevelScript script;
  std::ostringstream out;
  out << "; PibblerZ level " << index + 1 << " of " << count << ", extracted by pibpack from "
      << packName << "\n";
  if (index == 0)
    out << "; Build the pack again in this directory with\n;   piblev " << stem << ".txt "
        << packName << "\n";
  out << "\n";
  // Writes to the script at once, so it may be called only where a new line starts, and neither
  // argument may hold a line break.
  auto note = [&](const std::string& field, const std::string& what) {
    script.notes.push_back("level " + std::to_string(index + 1) + ", " + field + ": " + what);
    out << "; note: " << field << ": " << what << "\n";
  };
  if (index == 0) {
    // The name carries over the whole chain, so the first script says it all.
    FieldPlan name = PlanName(loaded.header.name);
    for (const std::string& why : name.notes) note("name", why);
    for (const FieldWrite& write : name.writes) out << "name = " << write.text << "\n";
    if (name.writes.size() > 1)
      out << "; (the longer names leave the bytes behind the last one's end)\n";
  }
  // The names carry no directory: piblev is to run beside the files, and CheckRoundTrip changes
  // into the directory for the same reason.
  out << "lookbmp = " << stem << "-look.bmp\n"
      << "hardbmp = " << stem << "-hard.bmp\n"
      << "animbmp = " << stem << "-anim.bmp\n";
  // Of three levels, index 0 names level02.txt, index 1 names level03.txt, and index 2 gets no
  // next statement, which ends the chain.
  if (index + 1 < count) out << "next = " << ExtractedStem(index + 2, count) << ".txt\n";

  FieldPlan description = PlanTextField(TextFieldBytes(r, 0));
  for (const std::string& why : description.notes) note(kFieldNames[0], why);
  // Each write brings its own ending, so no line break is added here.
  for (const FieldWrite& write : description.writes)
    out << "description = " << write.text << write.ending;

  out << "\n; skills\n";
  // A skill of 0 gets no statement. CompareLevel looks at every parameter slot and would report
  // one that the rebuilt level doesn't hold as 0.
  for (int slot = 0; slot < 8; ++slot)
    if (Param(r, slot)) Numeric(out, slot, Param(r, slot));

  out << "\n; doors and exits\n";
  for (int n = 0; n < 2; ++n) {
    DoorInfo door = Door(r, n);
    // One non-zero value is enough to write all three statements, so a door at (0, 0) that faces
    // left keeps its direction.
    if (door.x || door.y || door.left) {
      Numeric(out, kStartX1 + 4 * n, door.x);
      Numeric(out, kStartY1 + 4 * n, door.y);
      out << "start" << n + 1 << "direction = " << (door.left ? "left" : "right") << "\n";
    }
    ExitInfo exit = Exit(r, n);
    if (exit.x) Numeric(out, kEndX1 + 4 * n, exit.x);
    if (exit.y) Numeric(out, kEndY1 + 4 * n, exit.y);
  }

  out << "\n; flames\n";
  for (int n = 0; n < 3; ++n) {
    FlameInfo flame = Flame(r, n);
    // Each flame has four slots in a row: x, y, start byte and length. The third flame begins at
    // kFlameX1 + 8.
    int base = kFlameX1 + 4 * n;
    std::string startWord = Keyword(base + 2);
    if (flame.x) Numeric(out, base, flame.x);
    if (flame.y) Numeric(out, base + 1, flame.y);
    if (flame.byte == 0) {
      // A start byte left at 0 becomes 255 as the level is completed.
      note(startWord, "0 can't be written (a script leaves 255 instead); left at 255");
    } else if (flame.isDefault) {
      // The byte a flame gets without start and direction; start 63 going
      // right gives it too.
      if (flame.x || flame.y || flame.length)
        out << "; " << startWord << " is 255, as without flame" << n + 1 << "start and flame"
            << n + 1 << "direction\n";
    } else {
      // The start byte holds start and direction together, so both statements are written, even
      // for a start of 0.
      Numeric(out, base + 2, flame.start);
      out << "flame" << n + 1 << "direction = " << kFlameDirections[flame.direction] << "\n";
    }
    if (flame.length) Numeric(out, base + 3, flame.length);
  }

  out << "\n; time, crowd and speed\n";
  for (int slot = 28; slot <= 32; ++slot)
    if (Param(r, slot)) Numeric(out, slot, Param(r, slot));

  out << "\n; ratings\n";
  // A rating number without a message reads the next line as its message,
  // unless it is the script's last statement.
  int lastStatement = -1;
  for (int n = 0; n < 3; ++n) {
    int slot = kIfPibIn1 + n;
    FieldPlan message = PlanTextField(TextFieldBytes(r, n + 1));
    for (const std::string& why : message.notes) note(kFieldNames[n + 1], why);
    int number = Param(r, slot);
    if (message.writes.empty()) {
      if (!number) continue;
      // The first number without a message is held back to close the script; a later one has to
      // take a message. With numbers 10, 20 and 30 and a text only for the second, 10 is held
      // back, 20 goes out with its text, and 30 gets "-".
      if (lastStatement < 0) {
        lastStatement = n;
        continue;
      }
      note(kFieldNames[n + 1],
           "a number without a message can only be the script's last statement; "
           "given the message \"-\"");
      // This makes the rebuilt text field differ from the pack. The note above has the same field
      // name, so RunExtract doesn't tell the difference again.
      message.writes.push_back({"-", "\n"});
    }
    // A message that needs two writes, with the number 40, gives two statements with the same
    // keyword: the first carries 40, the second 0.
    for (std::size_t w = 0; w < message.writes.size(); ++w)
      out << Keyword(slot) << " = " << (w == 0 ? number : 0) << ", " << message.writes[w].text
          << message.writes[w].ending;
  }
  // The cast makes the value print as digits; a BYTE put into the stream would come out as a
  // character.
  if (lastStatement >= 0)
    out << Keyword(kIfPibIn1 + lastStatement) << " = "
        << unsigned(Param(r, kIfPibIn1 + lastStatement));  // no line end: nothing may follow
  script.text = out.str();
  return script;
}

// A round trip's view of the rebuilt levels.
struct RoundTrip {
  // Not owned; the pack must outlive the BuildChain call that runs the callbacks.
  const LoadedPack* loaded;
  std::vector<std::string> differences;
  std::size_t heard = 0;  // levels rebuilt or stopped at
  // Keeps CheckRoundTrip from adding its own line about a script that can't be read back.
  bool stopped = false;
};

// The planes of each level come from the pack: only the scripts are read.
const BYTE* PackPlanes(void* context, int level) {
  return static_cast<RoundTrip*>(context)->loaded->records[level - 1].data();
}

// Called by the builder for a level it has built or stopped at. It compares parameters, then
// texts, then the compressed stream; the planes are left out because PackPlanes took them from
// this very pack.
void CompareLevel(void* context, const LevelReport& rebuilt) {
  auto& trip = *static_cast<RoundTrip*>(context);
  auto& differences = trip.differences;
  const std::size_t i = static_cast<std::size_t>(rebuilt.number - 1);
  std::string level = "level " + std::to_string(rebuilt.number) + ", ";
  // Set before the early returns, so that a level the builder stopped at counts as heard.
  trip.heard = i + 1;
  if (i >= trip.loaded->records.size()) {
    differences.push_back(level + "the pack has no such level");
    trip.stopped = true;
    return;
  }
  if (!rebuilt.built) {
    trip.stopped = true;
    if (!PackFull()) differences.push_back(level + "piblev stops reading the script");
    return;
  }
  const Record& record = trip.loaded->records[i];
  const BYTE* built = rebuilt.record;
  for (int slot = 0; slot < kParamCount; ++slot)
    if (built[kParams + slot] != Param(record, slot))
      differences.push_back(level + Keyword(slot) + ": the script gives " +
                            std::to_string(built[kParams + slot]) + ", the pack holds " +
                            std::to_string(Param(record, slot)));
  for (int field = 0; field < 4; ++field) {
    WORD at = static_cast<WORD>(kDescField + field * kTextFieldSize);
    for (int b = 0; b < kTextFieldSize; ++b)
      if (built[at + b] != record[at + b]) {
        differences.push_back(level + kFieldNames[field] + ": differs from byte " +
                              std::to_string(b) + " of the field on");
        // One line per field is enough, since it names the first differing byte.
        break;
      }
  }
  const PackLevel& where = trip.loaded->where[i];
  // The end is the stream's last byte, hence the + 1: start 100 and end 149 make 50 bytes. The
  // lengths are compared first, so memcmp runs only over streams of equal length.
  DWORD length = where.end + 1 - where.start;
  if (static_cast<DWORD>(rebuilt.streamEnd + 1 - rebuilt.streamStart) != length ||
      std::memcmp(BufO + rebuilt.streamStart, trip.loaded->pack() + where.start, length) != 0)
    differences.push_back(level +
                          "stream: the pack's stream is not the one piblev makes of "
                          "this level, so the rebuilt stream differs (the level is the same)");
}

// Swallows the builder's console text during the round trip.
void Discard(void*, TextKind, const char*, std::size_t) {}

// The name the scripts gave against the file's.
std::vector<std::string> NameDifference(const LoadedPack& loaded, const char* name) {
  // Compares the whole field, including bytes behind a terminating zero, because they are part of
  // the file too.
  if (std::memcmp(name, loaded.header.name, kNameFieldSize) == 0) return {};
  return {"level 1, name: the scripts give other name bytes than the file's"};
}

// Builds the written scripts again, as piblev would in `dir`, with the
// builder's own reader and compressor and the pack's planes, to tell where
// the rebuilt pack would differ.
std::vector<std::string> CheckRoundTrip(const LoadedPack& loaded, const std::string& dir,
                                        const std::string& first) {
  RoundTrip trip{&loaded, {}};
  // A pack without levels has no script to build, so only the name is compared.
  if (first.empty()) return NameDifference(loaded, Name);
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // The working directory belongs to the whole process, so it is changed just for the build and
  // set back before the results are put together.
  std::filesystem::current_path(dir, error);
  if (error) return {"level 1, the script can't be read back"};
  const ConsoleSink quiet{Discard, nullptr};
  ChainOptions options;
  options.script = first.c_str();
  options.keyWait = false;
  options.planes = PackPlanes;
  options.console = &quiet;
  options.level = CompareLevel;
  options.context = &trip;
  // The builder keeps its state in globals such as BufO and Name, so they are reset before the
  // chain starts.
  ResetBuildState();
  ChainResult result;
  BuildChain(options, &result);
  std::filesystem::current_path(here, error);
  // Catches a chain that ended without a report: if two of five levels were heard, the line names
  // level 3.
  if (!trip.stopped && trip.heard < loaded.records.size())
    trip.differences.push_back("level " + std::to_string(trip.heard + 1) +
                               ", the script can't be read back");
  for (const std::string& d : NameDifference(loaded, result.name)) trip.differences.push_back(d);
  return trip.differences;
}

}  // namespace

// Returns 1 when the pack can't be opened, the directory can't be made or the files can't be
// written. Notes and differences leave the status at 0.
int RunExtract(const std::string& path, const std::string& dir, bool force) {
  LoadedPack loaded;
  // Level 0 asks for no particular level, and false keeps a level script from being built and
  // taken for a pack.
  if (!OpenPack(path, 0, &loaded, false)) return 1;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    Complain(dir + ": " + error.message());
    return 1;
  }
  std::vector<std::string> notes;
  std::string warning = FileWarning(loaded);
  if (!warning.empty()) notes.push_back("file: " + warning + "; piblev writes a consistent file");
  if (std::memcmp(loaded.header.comment, kComment, kCommentSize) != 0)
    notes.push_back("file: the comment is not piblev's; the rebuilt file has piblev's");
  // Escaped because WriteScript puts it into comment lines.
  const std::string packName = Escaped(std::filesystem::path(path).filename().string());
  const int count = static_cast<int>(loaded.records.size());
  std::vector<std::string> scripts;
  // Gathered for all levels before anything is written, so that a conflict in the last level still
  // leaves the directory's files alone.
  std::vector<OutputFile> files;
  for (int i = 0; i < count; ++i) {
    const Record& r = loaded.records[i];
    const std::string base = (std::filesystem::path(dir) / ExtractedStem(i + 1, count)).string();
    LevelScript script = WriteScript(loaded, i, packName);
    notes.insert(notes.end(), script.notes.begin(), script.notes.end());
    std::string look =
        MakeBmp(kPictureWidth, kPictureHeight, [&](int x, int y) { return LookPixel(r, x, y); });
    std::string hard = MakeBmp(kPictureWidth, kPictureHeight,
                               [&](int x, int y) { return HardPixel(r, x, y) ? kBlack : kWhite; });
    // Frame k is the 8 x 8 cell at column 9k; the column behind it is never read.
    std::string anim = MakeBmp(kStripWidth, kStripHeight, [&](int x, int y) {
      // Column 30 is column 3 of frame 3; column 35 leaves remainder 8 and is white filler.
      return x % 9 == 8 ? BYTE{kWhite} : FramePixel(r, x / 9, x % 9, y);
    });
    files.push_back({base + ".txt", script.text});
    files.push_back({base + "-look.bmp", look});
    files.push_back({base + "-hard.bmp", hard});
    files.push_back({base + "-anim.bmp", anim});
    scripts.push_back(base + ".txt");
  }
  std::vector<std::string> problems;
  if (!WriteOutputFiles(files, force, &problems)) {
    for (const std::string& problem : problems) Complain(problem);
    return 1;
  }
  for (int i = 0; i < count; ++i)
    std::cout << Escaped(scripts[i]) << ", " << ExtractedStem(i + 1, count)
              << "-look.bmp, -hard.bmp, -anim.bmp\n";
  std::vector<std::string> differences =
      CheckRoundTrip(loaded, dir, count > 0 ? ExtractedStem(1, count) + ".txt" : "");
  for (const std::string& n : notes) std::cerr << "pibpack: note: " << n << "\n";
  // A difference that a note already explains is not told twice.
  auto field = [](const std::string& line) { return line.substr(0, line.find(':')); };
  for (const std::string& d : differences) {
    bool told = false;
    for (const std::string& n : notes) told = told || field(n) == field(d);
    if (!told) std::cerr << "pibpack: note: " << d << "\n";
  }
  std::cout << "Build it again with: cd " << Escaped(dir) << " && piblev "
            << ExtractedStem(1, count) << ".txt " << packName << "\n";
  if (notes.empty() && differences.empty())
    std::cout << "piblev builds the same pack from these files, byte for byte.\n";
  else
    std::cout << "The rebuilt pack will differ where the notes say.\n";
  return 0;
}
