// verify on sound and damaged files, and every command on damaged ones.
#include <gtest/gtest.h>

#include <functional>

#include "case_name.h"
#include "pack.h"
#include "pibpack_support.h"

namespace {

// A sound two-level pack of the fixture pictures, as file bytes.
std::string SoundFile(const ScratchDir& dir) {
  // The first script leads to the second, so later cases can damage level 2 and leave level 1
  // whole. A failed build gives an empty string.
  std::string path = BuildPack(
      dir, {{"a.txt", std::string(kFixturePictures) + "next = b.txt\ndescription = One\n"},
            {"b.txt", std::string(kFixturePictures) + "description = Two\nclimber = 4\n"}});
  return path.empty() ? "" : ReadFile(path);
}

// Undoes WrapPack: takes off the headers in front and the checksum behind. The file must be at
// least kFileOverhead bytes long, or the unsigned length wraps.
std::string PackOf(const std::string& file) {
  return file.substr(kStringOffset, file.size() - kFileOverhead);
}

// One way to spoil a file and what should come of it. The function gets a sound file's bytes,
// which cases that build their own pack ignore. The message need only occur somewhere in the error
// output, so a change that also upsets the checksum may be reported twice. PrintTo makes a failing
// case print its label.
struct Damage {
  const char* what;
  std::function<std::string(const std::string&)> damage;  ///< sound file -> damaged file
  std::string message;                                    ///< what verify says
  bool fatal;                                             ///< no command can use the file
  friend void PrintTo(const Damage& d, std::ostream* out) { *out << d.what; }
};

// The file is taken by value, so the caller's sound bytes stay as they were.
std::string Set(std::string file, std::size_t at, char value) {
  file[at] = value;
  return file;
}

// The offset of level 1's second token: the first is always a literal run.
std::size_t SecondToken(const std::string& pack) {
  // Skips the two magic bytes, the length byte and the run it announces: a run of 5 fills offsets
  // 3 to 7 and the next token is at 8.
  return 2 + 1 + static_cast<unsigned char>(pack[2]);
}

// A full record of one repeated byte, with a zero at position 10 of each of its four text fields,
// so that every text ends and is ten characters long.
std::string Record(char fill) {
  std::string record(kRecordSize, fill);
  for (int field = 0; field < 4; ++field) record[kDescField + field * kTextFieldSize + 10] = '\0';
  return record;
}

// Two kinds of damage. Cases about the file's frame change its bytes directly. Cases about the
// pack change the pack bytes and wrap them again, so that lengths and checksum agree and verify
// has to find the fault in the pack itself.
const Damage kDamages[] = {
    {"empty file", [](const std::string&) { return std::string(); }, "not a TI-86 variable file",
     true},
    {"another signature", [](const std::string& f) { return Set(f, 4, '5'); },
     "not a TI-86 variable file", true},
    {"cut inside the header", [](const std::string& f) { return f.substr(0, 60); },
     "the file ends inside the variable header (60 bytes)", true},
    {"cut inside the string", [](const std::string& f) { return f.substr(0, f.size() - 40); },
     "the file ends before the string and its checksum", true},
    {"not a string variable", [](const std::string& f) { return Set(f, kVarTypeOffset, 11); },
     "the variable is not a string (type 12) (type 11)", true},
    {"wrong checksum",
     [](const std::string& f) { return Set(f, f.size() - 1, static_cast<char>(f.back() ^ 1)); },
     "the checksum does not hold", false},
    {"bytes behind the checksum", [](const std::string& f) { return f + "x"; },
     "bytes follow the checksum", false},
    {"wrong name length", [](const std::string& f) { return Set(f, kNameLengthOffset, 5); },
     "the name length disagrees with the name", false},
    {"wrong data-section length",
     [](const std::string& f) { return Set(f, kDataSectionLengthOffset, 0); },
     "the data-section length disagrees", false},
    {"no pack magic", [](const std::string& f) { return WrapPack("PX" + PackOf(f).substr(2)); },
     "the pack does not begin with \"PB\"", true},
    {"no level", [](const std::string&) { return WrapPack(std::string("PB\0", 3)); },
     "damaged pack: the pack holds no level (pack offset 2)", true},
    {"a match from before the start",
     [](const std::string& f) {
       // Offset 2 is the first token of level 1, where nothing has been decoded yet, so any match
       // there reaches back too far.
       std::string pack = PackOf(f);
       pack[2] = '\x40';  // a 2-byte match 1536 back, at the very start
       return WrapPack(pack);
     },
     "level 1: a match copies from before the start of the level (pack offset 2, 0 bytes", true},
    {"a stream that ends early",
     [](const std::string& f) {
       // A zero where the second token stood ends the stream after the first literal run, far
       // short of a record.
       std::string pack = PackOf(f);
       std::size_t at = SecondToken(pack);
       pack[at] = '\0';
       return WrapPack(pack);
     },
     "level 1: the stream decodes to less than a level record", true},
    {"cut inside level 2",
     [](const std::string& f) {
       // Thirty bytes take away the pack's final zero and the end of level 2's stream with it.
       std::string pack = PackOf(f);
       return WrapPack(pack.substr(0, pack.size() - 30));
     },
     "level 2: the pack ends inside a level stream", true},
    {"no final terminator",
     [](const std::string& f) {
       // Only the pack's last zero goes; the end byte of level 2's stream is the one before it and
       // stays.
       std::string pack = PackOf(f);
       return WrapPack(pack.substr(0, pack.size() - 1));
     },
     "the pack ends without its final zero byte", true},
    {"bytes behind the final terminator",
     [](const std::string& f) { return WrapPack(PackOf(f) + "z"); },
     "bytes follow the pack's final zero byte", true},
    {"a stream that decodes too long",
     [](const std::string&) {
       // One literal byte, then matches of 288 bytes that repeat it. After 18 matches 1 + 18 * 288
       // = 5185 bytes still fit into the 5356; the 19th makes 5473. The literal takes offsets 2
       // and 3 and each match three bytes, so the 19th ends just before offset 61. The twentieth
       // is never needed.
       std::string stream = std::string("\x01\x07", 2);
       for (int i = 0; i < 20; ++i) stream += "\xff\xff\xff";  // 288 bytes each
       return WrapPack("PB" + stream + std::string(2, '\0'));
     },
     "level 1: the stream decodes to more than a level record (pack offset 61, 5473 bytes decoded)",
     true},
    {"non-zero bytes behind the record",
     [](const std::string&) {
       // One byte more than a record, 5357 in all, makes 85 runs of 63 and one of 2. With 86
       // length bytes and the magic, the end byte lies at 2 + 86 + 5357 = 5445, the pack offset
       // expected. The extra b is at record offset 5356, the first behind the record.
       return WrapPack("PB" + LiteralStream(Record('a') + "b") + std::string(1, '\0'));
     },
     "level 1: the stream decodes non-zero bytes behind the level record (pack offset 5445, "
     "record offset 5356)",
     true},
    {"a text without its zero",
     [](const std::string&) {
       // Puts the fill byte over the zero of the second text field, so that field has no end. The
       // message gives that field's start in the record, while the pack offset 2 is where the
       // level's stream begins.
       std::string record = Record('a');
       record[kDescField + kTextFieldSize + 10] = 'a';
       return WrapPack("PB" + LiteralStream(record) + std::string(1, '\0'));
     },
     "level 1: a text field has no terminating zero (pack offset 2, record offset 5206)", true},
};

class DamagedFile : public testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, VerifyLocatesTheProblemAndNoCommandCrashes) {
  const Damage& d = GetParam();
  ScratchDir dir;
  std::string sound = SoundFile(dir);
  // An empty result would let damage functions index and cut past the end, so a failed build stops
  // the test here.
  ASSERT_FALSE(sound.empty());
  WriteFile(dir / "damaged.86s", d.damage(sound));
  ProgramRun verify = RunPibpack({"verify", "damaged.86s"}, dir.path());
  // verify fails on every case, fatal or not, and keeps standard output empty. The commands below
  // differ: they give up only where the file can't be used.
  EXPECT_EQ(verify.status, 1);
  EXPECT_NE(verify.err.find(d.message), std::string::npos) << verify.err;
  EXPECT_EQ(verify.out, "");
  const std::vector<std::vector<std::string>> commands = {
      {"info", "damaged.86s"},
      {"show", "damaged.86s"},
      {"show", "damaged.86s", "--json"},
      {"render", "damaged.86s", "-o", "pictures"},
      {"extract", "damaged.86s", "-o", "scripts"}};
  for (const auto& args : commands) {
    ProgramRun run = RunPibpack(args, dir.path());
    // info shows the header of a readable file, and a file that only
    // disagrees with itself still shows its levels.
    if (d.fatal || args[0] == "info") {
      // A status of 128 or more would mean the program died of a signal, so asking for exactly 0
      // or 1 also rules out a crash.
      EXPECT_EQ(run.status, d.fatal ? 1 : 0) << args[0];
      if (d.fatal) {
        // The prefix names the file, so the error is pibpack's own report about it.
        EXPECT_NE(run.err.find("pibpack: damaged.86s: "), std::string::npos) << args[0];
      }
    } else {
      EXPECT_EQ(run.status, 0) << args[0] << run.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFile, testing::ValuesIn(kDamages), CaseName());

TEST(Verify, ASoundPackPasses) {
  ScratchDir dir;
  std::string sound = SoundFile(dir);
  WriteFile(dir / "sound.86s", sound);
  ProgramRun verify = RunPibpack({"verify", "sound.86s"}, dir.path());
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("sound, 2 levels"), std::string::npos) << verify.out;
  EXPECT_EQ(verify.err, "");
}

TEST(Info, ReportsHeaderLevelsAndChecksum) {
  ScratchDir dir;
  std::string sound = SoundFile(dir);
  WriteFile(dir / "sound.86s", sound);
  ProgramRun info = RunPibpack({"info", "sound.86s"}, dir.path());
  ASSERT_EQ(info.status, 0) << info.err;
  // The test loads the same file through the library, so the figures it expects follow the pack as
  // built and needn't be changed when the compressor's output does.
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(dir / "sound.86s", &loaded, &error));
  ASSERT_EQ(loaded.where.size(), 2u);
  // The stored checksum is expected in both places because in a sound file the computed one equals
  // it. A stream's end is the offset of its last byte, hence the + 1: from 10 to 14 is 5 bytes.
  const std::string expected[] = {
      "pack:        " + std::to_string(sound.size() - kFileOverhead) + " bytes, 2 levels",
      "checksum:    stored " + std::to_string(loaded.header.storedChecksum) + ", computed " +
          std::to_string(loaded.header.storedChecksum) + ", holds",
      "level  2:    stream at " + std::to_string(loaded.where[1].start) + ", " +
          std::to_string(loaded.where[1].end + 1 - loaded.where[1].start) + " bytes",
      "comment:     \"Asm string created for PibblerZ <X.O.D.>  \"",
  };
  for (const std::string& line : expected)
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

TEST(Commands, MissingFilesAndBadOptionsFail) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Status 1 is for files that can't be read, 2 for a wrong command line. None of the named files
  // exist in the scratch directory, so the status 2 cases also show that usage is checked before a
  // file is opened. A word close to a command gets one suggestion; frobnicate is close to none and
  // gets the whole list.
  const Case cases[] = {
      {{"verify", "missing.86s"}, 1, "missing.86s: No such file or directory"},
      {{"info", "."}, 1, ".: is a directory"},
      {{}, 2, "A subcommand is required"},
      {{"frobnicate"},
       2,
       "pibpack: unknown command \"frobnicate\"; the commands are info, show, render, extract, "
       "verify, check, hardness and set\n"},
      {{"hardnes", "x.png", "y.bmp"},
       2,
       "pibpack: unknown command \"hardnes\"; did you mean \"hardness\"?\n"},
      {{"hardness", "x.png"}, 2, "OUT is required"},
      {{"rendr", "x"}, 2, "pibpack: unknown command \"rendr\"; did you mean \"render\"?\n"},
      {{"-C", ".", "chek", "x.86s"},
       2,
       "pibpack: unknown command \"chek\"; did you mean \"check\"?\n"},
      {{"-C", "nowhere", "info", "x.86s"},
       2,
       "pibpack: can't work in the directory \"nowhere\": No such file or directory\n"},
      {{"render", "x.86s", "--scale", "0"}, 2, "--scale"},
      {{"extract", "x.86s"}, 2, "--output is required"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunPibpack(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(Commands, EveryCommandHasHelp) {
  ScratchDir dir;
  // What each command reads: a pack, or a pack or the first script of a chain.
  const std::pair<const char*, const char*> commands[] = {
      {"info", "SOURCE"},  {"show", "SOURCE"},  {"render", "SOURCE"},
      {"check", "SOURCE"}, {"extract", "PACK"}, {"verify", "PACK"},
  };
  for (const auto& [command, input] : commands) {
    ProgramRun run = RunPibpack({command, "--help"}, dir.path());
    EXPECT_EQ(run.status, 0) << command;
    // The help has to name the command in full, and the check after it looks for the word for its
    // input, which tells commands that take only a pack from those that also take a script.
    EXPECT_NE(run.out.find(std::string("pibpack ") + command), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(input), std::string::npos) << run.out;
  }
}

}  // namespace
