// extract, then piblev again: the same pack byte for byte, or notes that say
// which level and field a script can't give.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "case_name.h"
#include "pack.h"
#include "pibpack_support.h"

namespace {

using Scripts = std::vector<std::pair<std::string, std::string>>;

// A chain of scripts that piblev can build. Whatever is in its pack, extract must be able to say
// it again in scripts without a note.
struct FixtureCase {
  const char* what;
  Scripts scripts;
  friend void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.what; }
};

// Puts the three bitmap lines in front of the given statements, so a row lists only what matters
// to it. Rows that leave out animbmp or need CR LF line ends write their bitmap lines themselves.
std::string Pictures(const std::string& rest) { return kFixturePictures + rest; }

// The longer of two text lengths tried below; k49.substr(1) gives the one of 48 characters.
const std::string k49(49, 'x');

// Several rows set the same field more than once, and the order matters: a shorter text put over a
// longer one can leave bytes of the old one behind its end. These bytes are part of the pack, so
// the extracted scripts have to bring them back too. Sorting or merging the statements would take
// away what such a row tests.
const FixtureCase kFixtures[] = {
    {"one plain level",
     {{"a.txt", Pictures("description = Plain\nclimber = 3\nstartx1 = 40\nstarty1 = 9\n"
                         "ifpibin1 = 10, Ten\n")}}},
    {"name and animbmp carried over a chain, name tails left behind",
     {{"a.txt", Pictures("name = LONGNAME\nnext = b.txt\ndescription = First\n")},
      {"b.txt", "lookbmp = look.bmp\nhardbmp = hard.bmp\nname = AB\nnext = c.txt\n"},
      {"c.txt", Pictures("name = XYZW\n")}}},
    {"name bytes with two zeros in a row",
     {{"a.txt", Pictures("name = ABCDEFGH\nnext = b.txt\n")},
      {"b.txt", Pictures("name = ABCDE\nnext = c.txt\n")},
      {"c.txt", Pictures("name = ABCD\n")}}},
    {"a text with four zeros behind it",
     {{"a.txt", Pictures("description = 0123456789abcdef\ndescription = 01234567\n"
                         "description = 012345\n")}}},
    {"texts overwritten by shorter ones",
     {{"a.txt", Pictures("description = A much longer first description\n"
                         "description = Short\n"
                         "ifpibin1 = 5, A message that is rather long\n"
                         "ifpibin1 = 7, Tiny\n"
                         "ifpibin2 = 1, abcdefghij\nifpibin2 = 1, abcdefg\nifpibin2 = 1, ab\n")}}},
    {"CR LF line ends, texts overwritten",
     {{"a.txt",
       "lookbmp = look.bmp\r\nhardbmp = hard.bmp\r\nanimbmp = anim.bmp\r\n"
       "description = The first description\r\ndescription = The\r\n"
       "ifpibin3 = 2, Some words here\r\nifpibin3 = 2, So\r\nspeed = 9\r\n"}}},
    {"texts of 48 and 49 characters",
     {{"a.txt", Pictures("description = " + k49 + "\nifpibin1 = 1, " + k49 + "\nifpibin2 = 2, " +
                         k49.substr(1) + "\n")}}},
    {"numbers that wrap, start directions and flame codes",
     {{"a.txt", Pictures("climber = 300\nfloater = -1\nbomber = 3\nbomber = 3\n"
                         "starty1 = 20\nstart1direction = left\nstart2direction = left\n"
                         "flame1start = 5\nflame1direction = left\nflame2direction = down\n"
                         "flame3start = 63\nflame3direction = right\nminute = 2\nsecond = 59\n")}}},
    {"flame start 0 going up becomes 255, like no flame",
     {{"a.txt", Pictures("flamex1 = 30\nflamey1 = 20\nflame1direction = up\nflame1len = 8\n")}}},
    {"a rating number without a message at the script's end",
     {{"a.txt", Pictures("description = Ends with a bare number\nifpibin3 = 9\n")}}},
};

class FixtureRoundTrip : public testing::TestWithParam<FixtureCase> {};

// Runs the full circle: piblev builds a pack from the scripts, extract turns it into new scripts,
// and piblev builds again from those. The scripts may differ from the first ones; only the two
// packs have to be equal.
TEST_P(FixtureRoundTrip, RebuildsTheSameFile) {
  ScratchDir dir;
  std::string pack = BuildPack(dir, GetParam().scripts);
  ASSERT_FALSE(pack.empty());
  RoundTrip trip = ExtractAndRebuild(dir, pack);
  EXPECT_EQ(trip.extract.status, 0) << trip.extract.err;
  // Notes about fields that can't be written go to standard error, so an empty one means that
  // extract claims a full match. The comparison below puts this claim to the test.
  EXPECT_EQ(trip.extract.err, "");
  EXPECT_NE(trip.extract.out.find("byte for byte"), std::string::npos);
  EXPECT_EQ(trip.rebuild.status, 0) << trip.rebuild.out;
  // Compared inside EXPECT_TRUE, so a failure shows piblev's output and not two long runs of
  // binary bytes.
  EXPECT_TRUE(trip.rebuilt == ReadFile(pack)) << trip.rebuild.out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRoundTrip, testing::ValuesIn(kFixtures), CaseName());

// The same circle for the three example levels, with a look at the files extract leaves: their
// names, and the next lines that link them.
TEST(ExampleRoundTrip, RebuildsTheExamplePackByteForByte) {
  ScratchDir dir;
  std::string pack = dir / "examples.86s";
  ProgramRun build = RunProgram(PIBLEV_BINARY, {"level1.txt", pack}, SourcePath("examples"));
  ASSERT_EQ(build.status, 0) << build.out;
  RoundTrip trip = ExtractAndRebuild(dir, pack);
  EXPECT_EQ(trip.extract.err, "");
  EXPECT_EQ(trip.rebuild.status, 0) << trip.rebuild.out;
  EXPECT_TRUE(trip.rebuilt == ReadFile(pack));
  // One script and three bitmaps per level, chained in order.
  for (const char* file : {"level01.txt", "level02.txt", "level03.txt", "level03-anim.bmp"})
    EXPECT_TRUE(FileExists(dir / ("extract/" + std::string(file)))) << file;
  EXPECT_NE(ReadFile(dir / "extract/level02.txt").find("next = level03.txt\n"), std::string::npos);
  // The last script must have no next line, as a chain that went on would make piblev look for a
  // fourth script.
  EXPECT_EQ(ReadFile(dir / "extract/level03.txt").find("next ="), std::string::npos);
}

// Records no script gives: the note names level and field, and the rebuilt
// level is the nearest one a script gives.
struct Unwritable {
  const char* what;
  // Counts from 0 to index the records, while the notes count from 1: level 1 here goes with
  // "level 2" in the note.
  int level;            ///< 0-based level that is changed
  WORD offset;          ///< record offset changed
  // May be shorter than the field; the bytes behind it keep what piblev put there.
  std::string stored;   ///< bytes put there
  std::string rebuilt;  ///< bytes the rebuilt pack holds there
  const char* note;     ///< expected in the note
  // Stays 0 in the rows that need no second place. The text next to it is empty there, so nothing
  // is copied and the start of the record is left alone.
  WORD alsoOffset = 0;  ///< a second place the nearest level changes
  std::string also = "";
  friend void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.what; }
};

// The lengths are spelled out because a string made from a plain literal ends at its first zero
// byte, and these zeros are what the rows are about: two blanks, eight letters and one zero make
// 11. In the row with the tail, "ab" takes offsets 0 and 1 and the zero offset 2, so the lost
// bytes start at 3, as the note says. In the last row both numbers stay as they are, and the
// change is a "-" in the second message.
const Unwritable kUnwritable[] = {
    {"leading blanks of a description", 1, kDescField, std::string("  Indented\0", 11),
     std::string("Indented\0\0\0\0", 12), "level 2, description: leading blanks"},
    {"a flame start byte of 0", 0, kParams + kFlame2Start, std::string(1, '\0'), "\xff",
     "level 1, flame2start: 0 can't be written"},
    {"a tail behind a single zero", 0, kDescField + kTextFieldSize, std::string("ab\0cd\0", 6),
     std::string("ab\0\0\0\0", 6), "level 1, rating message 1: the bytes from field offset 3 on"},
    {"a carriage return ending a message", 0, kDescField + 2 * kTextFieldSize,
     std::string("Done\r\0", 6), std::string("Done\0\0", 6),
     "level 1, rating message 2: a carriage return"},
    {"two rating numbers without messages", 0, kParams + kIfPibIn1, std::string("\x05\x06", 2),
     std::string("\x05\x06", 2), "level 1, rating message 2: a number without a message",
     kDescField + 2 * kTextFieldSize, "-"},
};

class UnwritableRecord : public testing::TestWithParam<Unwritable> {};

// Changes one record of a good pack of two levels, writes the records as a new pack and sends that
// round. Extract must still succeed, with a note, and the rebuilt level may differ from the
// changed one only in the bytes the row lists.
TEST_P(UnwritableRecord, NotesTheFieldAndBuildsTheNearestLevel) {
  const Unwritable& c = GetParam();
  ScratchDir dir;
  std::string source = BuildPack(
      dir, {{"a.txt", Pictures("next = b.txt\n")}, {"b.txt", Pictures("description = Second\n")}});
  ASSERT_FALSE(source.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(source, &loaded, &error)) << error;
  std::vector<std::vector<BYTE>> records;
  // Takes the first kRecordSize bytes of each loaded record, which is the part that the new pack
  // holds and that the end of the test compares.
  for (const Record& r : loaded.records) records.emplace_back(r.begin(), r.begin() + kRecordSize);
  // A plain copy without a bounds check: offset and length of a row must stay inside the record,
  // and level must be 0 or 1.
  std::memcpy(records[c.level].data() + c.offset, c.stored.data(), c.stored.size());
  std::string pack = dir / "crafted.86s";
  WriteRecordsAsPack(pack, records, "CRAFTED");

  RoundTrip trip = ExtractAndRebuild(dir, pack);
  // A note is not an error, so the status stays 0.
  EXPECT_EQ(trip.extract.status, 0);
  EXPECT_NE(trip.extract.err.find(c.note), std::string::npos) << trip.extract.err;
  ASSERT_EQ(trip.rebuild.status, 0) << trip.rebuild.out;
  LoadedPack rebuilt;
  ASSERT_TRUE(LoadPack(dir / "extract/rebuilt.86s", &rebuilt, &error)) << error;
  // Must hold before the level is used as an index into the rebuilt records.
  ASSERT_EQ(rebuilt.records.size(), records.size());
  // Starts from the changed record, not from the one piblev first built, then puts in the bytes
  // expected from the nearest level. Bytes that were changed but are not covered by rebuilt or
  // also must therefore come back as stored.
  std::vector<BYTE> expected = records[c.level];
  std::memcpy(expected.data() + c.offset, c.rebuilt.data(), c.rebuilt.size());
  std::memcpy(expected.data() + c.alsoOffset, c.also.data(), c.also.size());
  // Nothing else of the level changes.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rebuilt.records[c.level].begin()));
}

INSTANTIATE_TEST_SUITE_P(Records, UnwritableRecord, testing::ValuesIn(kUnwritable), CaseName());

// Here the record is one that scripts can give, and only its packed form is unusual. The bytes of
// the file can't come back, but the level must.
TEST(UnwritableStream, AStreamPiblevWouldNotWriteIsNotedAndTheLevelKept) {
  ScratchDir dir;
  std::string source = BuildPack(dir, {{"a.txt", Pictures("description = Literal\n")}});
  ASSERT_FALSE(source.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(source, &loaded, &error));
  // The same record as literal runs only, all but its last byte.
  std::string record(reinterpret_cast<const char*>(loaded.records[0].data()), kRecordSize - 1);
  // Puts the pack together by hand: the two letters PB, the stream and a zero byte. WrapPack then
  // makes a file of it.
  std::string pack = "PB" + LiteralStream(record) + std::string(1, '\0');
  WriteFile(dir / "literal.86s", WrapPack(pack));
  // Makes sure first that the handmade pack is sound. Otherwise the note below could come from a
  // damaged file and not from the unusual stream.
  ASSERT_EQ(RunPibpack({"verify", "literal.86s"}, dir.path()).status, 0);

  RoundTrip trip = ExtractAndRebuild(dir, dir / "literal.86s");
  EXPECT_NE(trip.extract.err.find("level 1, stream:"), std::string::npos) << trip.extract.err;
  LoadedPack rebuilt;
  ASSERT_TRUE(LoadPack(dir / "extract/rebuilt.86s", &rebuilt, &error)) << error;
  ASSERT_EQ(rebuilt.records.size(), 1u);
  // The whole record is compared here, with no byte left out.
  EXPECT_TRUE(rebuilt.records[0] == loaded.records[0]);
  // piblev packs the same record into fewer bytes than literal runs take, which shows that the
  // stream was really written anew.
  EXPECT_LT(rebuilt.packSize(), pack.size());
}

}  // namespace

namespace {

TEST(UnwritableName, ANameWithABlankIsCutThere) {
  ScratchDir dir;
  std::string source = BuildPack(dir, {{"a.txt", kFixturePictures}});
  ASSERT_FALSE(source.empty());
  LoadedPack loaded;
  std::string error;
  ASSERT_TRUE(LoadPack(source, &loaded, &error));
  // The name is put in through WriteRecordsAsPack and not through a script, as a script can't give
  // a name with a blank in it.
  std::string pack = dir / "named.86s";
  WriteRecordsAsPack(pack, {{loaded.records[0].begin(), loaded.records[0].begin() + kRecordSize}},
                     "AB CD");
  RoundTrip trip = ExtractAndRebuild(dir, pack);
  EXPECT_NE(trip.extract.err.find("level 1, name: a name with blanks in it can't be written"),
            std::string::npos)
      << trip.extract.err;
  LoadedPack rebuilt;
  ASSERT_TRUE(LoadPack(dir / "extract/rebuilt.86s", &rebuilt, &error)) << error;
  // Compares all eight bytes of the name field, so neither "CD" nor any other rest may stand
  // behind "AB". The length is given because the zeros would otherwise end the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rebuilt.header.name), 8),
            std::string("AB\0\0\0\0\0\0", 8));
}

}  // namespace

namespace {

// A pack file name goes into the scripts' comments; a line break in it must
// not start a statement there.
struct OddName {
  const char* what;
  // The name as it is on the disk, with real control bytes; shown has the same name with each of
  // them written as an escape.
  std::string name;
  std::string shown;  ///< how the comment line gives it
  friend void PrintTo(const OddName& c, std::ostream* out) { *out << c.what; }
};

// The first two rows hold a full statement between line breaks. Copied as it is, "climber = 9"
// would stand on a line of its own in the script and set the climber, so the rebuilt pack would
// differ. The third row has bytes that break no line but still must not get into a script.
const OddName kOddNames[] = {
    {"line feeds around a statement", "a\nclimber = 9\n.86s", "a\\nclimber = 9\\n.86s"},
    {"carriage returns around a statement", "b\rfloater = 7\r.86s", "b\\rfloater = 7\\r.86s"},
    {"a tab, a control byte and DEL", "c\t\x01\x7f.86s", "c\\t\\x01\\x7f.86s"},
};

class OddPackName : public testing::TestWithParam<OddName> {};

// Checks the result twice: the rebuilt pack must be equal byte for byte, and the text of both
// scripts must hold the escaped name and no raw control bytes.
TEST_P(OddPackName, IsEscapedInTheScriptsAndTheLevelReadsBackTheSame) {
  const OddName& c = GetParam();
  ScratchDir dir;
  std::string built = BuildPack(
      dir, {{"a.txt", Pictures("next = b.txt\n")}, {"b.txt", Pictures("description = Two\n")}});
  ASSERT_FALSE(built.empty());
  std::string pack = dir / c.name;
  // BuildPack chooses the file name itself, so the odd one is given afterwards. POSIX systems
  // allow every byte in a file name but the slash and zero.
  std::filesystem::rename(built, pack);
  RoundTrip trip = ExtractAndRebuild(dir, pack);
  EXPECT_EQ(trip.extract.status, 0) << trip.extract.err;
  EXPECT_EQ(trip.extract.err, "");
  EXPECT_NE(trip.extract.out.find("byte for byte"), std::string::npos) << trip.extract.out;
  EXPECT_TRUE(trip.rebuilt == ReadFile(pack)) << trip.rebuild.out;
  // Each script of the chain names the pack in its own comment, so the second one is looked at as
  // well.
  for (const char* file : {"level01.txt", "level02.txt"}) {
    std::string script = ReadFile(dir / "extract/" + std::string(file));
    EXPECT_NE(script.find(", extracted by pibpack from " + c.shown + "\n"), std::string::npos)
        << script;
    // Read as unsigned, so that bytes from 0x80 up count as large and not as negative numbers. The
    // line feed is the only control byte allowed; a tab or a carriage return fails too.
    for (unsigned char byte : script)
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << file << ": " << int(byte);
  }
  // The command for building the pack again also has the name in it. It stands in the first script
  // and in extract's own output, and both must give the escaped form.
  EXPECT_NE(ReadFile(dir / "extract/level01.txt").find(";   piblev level01.txt " + c.shown + "\n"),
            std::string::npos);
  EXPECT_NE(trip.extract.out.find("piblev level01.txt " + c.shown + "\n"), std::string::npos)
      << trip.extract.out;
}

INSTANTIATE_TEST_SUITE_P(Names, OddPackName, testing::ValuesIn(kOddNames));

}  // namespace
