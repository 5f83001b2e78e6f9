// Position picking: the seven picks, the stored bytes, the waits and the stops.
#include "pointer/picking.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/piblev.h"
#include "core/stop.h"
#include "display_double.h"
#include "driver/chain.h"
#include "driver/driver.h"
#include "pointer/pointer.h"
#include "report/console.h"
#include "script/append.h"
#include "test_support.h"
#include "vga.h"
#include "window.h"

namespace {

// A pointer position in screen pixels. A clicked one is also the top left corner of the box left
// on the screen, so the tests derive both the stored bytes and the expected box from it.
struct Pos {
  int x, y;
};

// A reference into the record itself, so a test uses it both to set what the script left there and
// to read what the picking stored.
BYTE& Param(int slot) { return BufI[kParams + slot]; }
// Seven picks with their boxes on the look picture.
const std::array<Pos, 7> kGood{
    {{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};
// Screen rows lie 320 bytes apart, so (10, 4) is byte 4 * 320 + 10 = 1290.
BYTE Pixel(int x, int y) { return graph_mem[static_cast<WORD>(y * 320 + x)]; }

// The first `cells` character cells of each row of a 12-cell caption grab.
std::string CellsOf(const std::string& grab, std::size_t cells) {
  // Each row of the grab is 12 cells of 8 pixels, hence the step of 96. The result has the same
  // layout as a grab of only `cells` cells: 10 cells give 16 rows of 80 bytes, and the two can be
  // compared as strings.
  std::string out;
  for (int r = 0; r < 16; ++r) out += grab.substr(static_cast<std::size_t>(r) * 96, 8 * cells);
  return out;
}

// The base of the picking tests. The record, the picking state, the scripted display and the frame
// buffer are all global, so every test starts by resetting them; a test then queues its pointer
// events, calls PickPositions, which consumes them, and looks at what is left in the globals.
class Picking : public testing::Test {
 protected:
  // Some tests call this again in their body to run a second picking from the same start. The
  // captured console text is a member and isn't cleared by it.
  void SetUp() override {
    ResetBuildState();
    ResetPicking();
    scripted::Reset();
    vga_setmode(kGraphicsMode);
    // Values 2 to 14, where neighbours in a row always differ and each row is shifted by 320 % 13
    // = 8 against the one above. Pixels put back at a wrong place, or not at all, therefore show
    // up in a comparison of planes.
    for (unsigned i = 0; i < kFrameBufferSize; ++i) graph_mem[i] = static_cast<BYTE>(2 + i % 13);
  }
  // A picking cut short by the scripted display leaves its Ctrl-C handler.
  void TearDown() override { std::signal(SIGINT, SIG_DFL); }
  ConsoleCapture console;
};

// Only queues the clicks; they take effect when PickPositions polls the scripted display, so this
// has to come before that call.
void QueueClicks(const std::array<Pos, 7>& at, int buttons = 1) {
  for (const Pos& p : at) scripted::Click(p.x, p.y, buttons);
}

// The picks' names as the title and the warnings give them.
const char* const kPickNames[7] = {"first door",  "first exit",   "second door", "second exit",
                                   "first flame", "second flame", "third flame"};

// The lines of `text` that hold "warning: ", from that on.
std::vector<std::string> Warnings(const std::string& text) {
  std::vector<std::string> found;
  // A line without a newline at its end is still taken whole: find gives npos, and substr cuts the
  // huge length down to what is there. The search goes on at `at + 1`, so the warning just found
  // isn't found again.
  for (std::size_t at = text.find("warning: "); at != std::string::npos;
       at = text.find("warning: ", at + 1))
    found.push_back(text.substr(at, text.find('\n', at) - at));
  return found;
}

// The last title that names pick `pick` (0 to 6) as the one asked.
std::string LastTitleOf(int pick) {
  // The number in brackets is needed to tell the pick asked from one only mentioned: a title for
  // "second exit (4 of 7)" may also say that the second door is off the picture, but never holds
  // "second door (3 of 7)".
  std::string asked = std::string(kPickNames[pick]) + " (" + std::to_string(pick + 1) + " of 7)";
  std::string last;
  for (const std::string& title : scripted::TitleChanges())
    if (title.find(asked) != std::string::npos) last = title;
  // The title changes with each move, so the last match is the one shown where the pick was
  // finally clicked. Without a match this is empty, and the callers' searches for the stored bytes
  // fail.
  return last;
}

// One whole picking: where the seven clicks go, which start bytes the flames have beforehand, and
// which picks must be reported. An `off` given as {} means that none is.
struct PickCase {
  const char* name;
  std::array<Pos, 7> at;           // door, exit, door, exit, three flames
  std::array<BYTE, 3> flameStart;  // start bytes as the script left them
  std::array<bool, 7> off;         // the picks whose box is not wholly on the look picture
};
// GoogleTest finds this by the argument's type and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

class SevenPicks : public Picking, public testing::WithParamInterface<PickCase> {};

// Runs one picking and checks it from four sides: the bytes stored, the boxes left on the screen,
// the title at each click and the warnings at the end. The start bytes must be set before the
// picking, since they decide the shape of the flames' boxes.
TEST_P(SevenPicks, StoreTheClicksAndLeaveEachBoxOnThePicture) {
  const PickCase& c = GetParam();
  const int startSlot[3] = {kFlame1Start, kFlame2Start, kFlame3Start};
  for (int f = 0; f < 3; ++f) Param(startSlot[f]) = c.flameStart[f];
  QueueClicks(c.at);
  ASSERT_TRUE(PickPositions("level.txt")) << console.text();
  // Stored positions are single bytes, so a sum above 255 wraps: a door clicked at column 250 is
  // stored as 250 + 8 = 258, which is 2.
  auto mod = [](int v) { return static_cast<BYTE>(v & 255); };
  const auto& a = c.at;
  // A door's row keeps seven bits: the top one is its start direction.
  EXPECT_EQ(Param(kStartX1), mod(a[0].x + 8));
  // No direction was set for the door here, so the whole byte is the row's low seven bits: row 190
  // gives 190 - 128 = 62.
  EXPECT_EQ(Param(kStartY1), a[0].y & 127);
  // An exit is stored as the middle of its 8 x 8 box in x and the row just below it in y, so a
  // click at (40, 30) gives 44 and 38.
  EXPECT_EQ(Param(kEndX1), mod(a[1].x + 4));
  EXPECT_EQ(Param(kEndY1), mod(a[1].y + 8));
  EXPECT_EQ(Param(kStartX2), mod(a[2].x + 8));
  EXPECT_EQ(Param(kStartY2), a[2].y & 127);
  EXPECT_EQ(Param(kEndX2), mod(a[3].x + 4));
  EXPECT_EQ(Param(kEndY2), mod(a[3].y + 8));
  const int flameX[3] = {kFlameX1, kFlameX2, kFlameX3};
  // A flame's position is stored as clicked, with y in the slot right after x. Its start byte is
  // only read by the picking and has to come out unchanged.
  for (int f = 0; f < 3; ++f) {
    EXPECT_EQ(Param(flameX[f]), mod(a[4 + f].x)) << "flame " << f + 1;
    EXPECT_EQ(Param(flameX[f] + 1), mod(a[4 + f].y)) << "flame " << f + 1;
    EXPECT_EQ(Param(startSlot[f]), c.flameStart[f]) << "flame " << f + 1;
  }

  // Every box stays where it was clicked, in its object's shape.
  for (int i = 0; i < 7; ++i) {
    // Picks 4 to 6 are the flames. A start byte below 64 makes the box upright, 8 x 16; from 64 on
    // it is flat, 16 x 8. So 63 is the last upright value and 64 the first flat one.
    bool upright = i >= 4 && c.flameStart[i - 4] < 64;
    int w = i == 1 || i == 3 ? 8 : upright ? 8 : 16;
    int h = upright ? 16 : 8;
    Pos p = a[i];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(Pixel(p.x + x, p.y + y), kBoxColour) << "pick " << i + 1;
    // The pixels just right of the box and just below it must not have the box's colour, or a box
    // that is too large would pass the loop above. The cases keep these two pixels clear of the
    // other boxes.
    EXPECT_NE(Pixel(p.x + w, p.y), kBoxColour) << "pick " << i + 1;
    EXPECT_NE(Pixel(p.x, p.y + h), kBoxColour) << "pick " << i + 1;
  }
  EXPECT_EQ(scripted::Modes().back(), kTextMode);
  EXPECT_EQ(scripted::PollsLeft(), 1);  // only the last release is left over

  // The title at each click showed the bytes the click stored; a pick off
  // the picture was said so there, and is warned of after, in pick order.
  const int slot[7] = {kStartX1, kEndX1, kStartX2, kEndX2, kFlameX1, kFlameX2, kFlameX3};
  // The names of the x bytes. The y name is made by changing the last letter but one, so "startx1"
  // becomes "starty1", and its value is read from the slot after x's.
  const char* keyword[7] = {"startx1", "endx1",   "startx2", "endx2",
                            "flamex1", "flamex2", "flamex3"};
  std::vector<std::string> warned;
  for (int i = 0; i < 7; ++i) {
    std::string title = LastTitleOf(i), x = keyword[i], y = x;
    y[y.size() - 2] = 'y';
    std::string stored = ", " + x + " = " + std::to_string(Param(slot[i])) + ", " + y + " = " +
                         std::to_string(Param(slot[i] + 1));
    EXPECT_NE(title.find(stored), std::string::npos) << title << " lacks " << stored;
    // Searching for the stored bytes and the note as one string ties the note to this very pick. A
    // title may also carry a note on the pick before, which must not count here.
    EXPECT_EQ(title.find(stored + ", off the picture") != std::string::npos, c.off[i]) << title;
    if (c.off[i]) warned.push_back(std::string("warning: the ") + kPickNames[i] + " is off");
  }
  std::vector<std::string> warnings = Warnings(console.text());
  // An assertion, as the loop below indexes `warnings` by the positions of `warned`. There, rfind
  // with position 0 tests only whether the line begins with the expected words.
  ASSERT_EQ(warnings.size(), warned.size()) << console.text();
  for (std::size_t i = 0; i < warned.size(); ++i)
    EXPECT_EQ(warnings[i].rfind(warned[i], 0), 0u) << warnings[i];
}

// The look picture is 256 x 52, so in the two cases of high columns or low rows every box is at
// least partly outside it. In the wrapping case the second exit at column 280 is stored as 284 -
// 256 = 28, and the last door row, 120, still fits seven bits.
INSTANTIATE_TEST_SUITE_P(
    Positions, SevenPicks,
    testing::Values(
        PickCase{"InsideTheLook",
                 {{{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}},
                 {0, 0, 0},
                 {}},
        PickCase{"FlamesDownLeftRight",
                 {{{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}},
                 {64 + 5, 128, 192 + 63},
                 {}},
        PickCase{"UpwardStartOf64GivesTheFlatBox",
                 {{{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}},
                 {63, 64, 70},
                 {}},
        PickCase{
            "ColumnsWrapModulo256",
            {{{250, 100}, {254, 110}, {300, 120}, {280, 160}, {270, 5}, {300, 30}, {319, 150}}},
            {0, 64, 0},
            {true, true, true, true, true, true, true}},
        PickCase{"RowsNearTheBottom",
                 {{{0, 190}, {20, 195}, {40, 182}, {60, 191}, {80, 183}, {120, 180}, {160, 192}}},
                 {0, 0, 64},
                 {true, true, true, true, true, true, true}},
        // Pointer rows of the hardness picture, as a window opened over it gives.
        PickCase{"SomeOnTheHardnessPicture",
                 {{{10, 4}, {40, 106}, {90, 8}, {130, 120}, {160, 2}, {190, 140}, {230, 30}}},
                 {0, 0, 0},
                 {false, true, false, true, false, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A single pick placed at or just past a limit of the picture, with the exact warning expected
// after "warning: ".
struct EdgeCase {
  const char* name;
  int pick;  // the pick placed at `at`, 0 to 6; the others are on the picture
  Pos at;
  BYTE flameStart;      // the start byte of a flame placed at `at`
  const char* warning;  // null: the box is on the picture
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class Edges : public Picking, public testing::WithParamInterface<EdgeCase> {};

// The other six picks are known to be on the picture, so whatever is reported belongs to the pick
// under test: exactly one warning, or no console output at all.
TEST_P(Edges, APickIsOffThePictureWhenAnyOfItsBoxIs) {
  const EdgeCase& c = GetParam();
  const int startSlot[3] = {kFlame1Start, kFlame2Start, kFlame3Start};
  // Only picks 4 to 6 have a start byte; for doors and exits the index would be negative.
  if (c.pick >= 4) Param(startSlot[c.pick - 4]) = c.flameStart;
  std::array<Pos, 7> at{{{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};
  at[c.pick] = c.at;
  QueueClicks(at);
  ASSERT_TRUE(PickPositions("level.txt"));
  std::vector<std::string> warnings = Warnings(console.text());
  std::string title = LastTitleOf(c.pick);
  if (c.warning) {
    ASSERT_EQ(warnings.size(), 1u) << console.text();
    EXPECT_EQ(warnings[0], std::string("warning: ") + c.warning);
    EXPECT_NE(title.find(", off the picture"), std::string::npos) << title;
  } else {
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(title.find("off the picture"), std::string::npos) << title;
  }
}

// The pairs sit on both sides of each limit of the 256 x 52 picture. A door 16 wide fits up to
// column 240 (240 + 16 = 256) and down to row 44 (44 + 8 = 52); an upright flame 16 high fits only
// down to row 36. The last case also shows the seven-bit row: 150 is stored as 150 - 128 = 22.
INSTANTIATE_TEST_SUITE_P(
    OffThePicture, Edges,
    testing::Values(
        EdgeCase{"DoorAtTheRightEdge", 0, {240, 10}, 0, nullptr},
        EdgeCase{"DoorOneColumnFurther",
                 0,
                 {241, 10},
                 0,
                 "the first door is off the level picture (its 16 x 8 box at column 241, row "
                 "10); it is stored as startx1 = 249, starty1 = 10"},
        EdgeCase{"DoorWhoseXWraps",
                 0,
                 {250, 10},
                 0,
                 "the first door is off the level picture (its 16 x 8 box at column 250, row "
                 "10); it is stored as startx1 = 2, starty1 = 10"},
        EdgeCase{"DoorOnTheLastRows", 0, {20, 44}, 0, nullptr},
        EdgeCase{"DoorOneRowLower",
                 0,
                 {20, 45},
                 0,
                 "the first door is off the level picture (its 16 x 8 box at column 20, row "
                 "45); it is stored as startx1 = 28, starty1 = 45"},
        // Its y is the row below the box, below the picture: the box is what counts.
        EdgeCase{"ExitOnTheLastRows", 1, {40, 44}, 0, nullptr},
        EdgeCase{"ExitOneRowLower",
                 1,
                 {40, 45},
                 0,
                 "the first exit is off the level picture (its 8 x 8 box at column 40, row "
                 "45); it is stored as endx1 = 44, endy1 = 53"},
        EdgeCase{"ExitAtTheRightEdge", 3, {248, 20}, 0, nullptr},
        EdgeCase{"ExitOneColumnFurther",
                 3,
                 {249, 20},
                 0,
                 "the second exit is off the level picture (its 8 x 8 box at column 249, row "
                 "20); it is stored as endx2 = 253, endy2 = 28"},
        EdgeCase{"UprightFlameOnTheLastRows", 4, {248, 36}, 0, nullptr},
        EdgeCase{"UprightFlameOneRowLower",
                 4,
                 {248, 37},
                 0,
                 "the first flame is off the level picture (its 8 x 16 box at column 248, row "
                 "37); it is stored as flamex1 = 248, flamey1 = 37"},
        EdgeCase{"FlatFlameAtTheRightEdge", 6, {240, 44}, 64, nullptr},
        EdgeCase{"FlatFlameOneColumnFurther",
                 6,
                 {241, 44},
                 64,
                 "the third flame is off the level picture (its 16 x 8 box at column 241, row "
                 "44); it is stored as flamex3 = 241, flamey3 = 44"},
        EdgeCase{"DoorOnTheHardnessPicture",
                 2,
                 {20, 120},
                 0,
                 "the second door is off the level picture (its 16 x 8 box at column 20, row "
                 "120); it is stored as startx2 = 28, starty2 = 120"},
        EdgeCase{"DoorRowOf128OrMore",
                 2,
                 {20, 150},
                 0,
                 "the second door is off the level picture (its 16 x 8 box at column 20, row "
                 "150); it is stored as startx2 = 28, starty2 = 22"}),
    [](const auto& info) { return std::string(info.param.name); });

// Cells 13 to 39 of the caption row, 16 rows of 216 pixels.
std::string RightOfTheCaptions() {
  // The caption row covers screen rows 70 to 85. Cell 13 starts at column 13 * 8 = 104, and 27
  // cells of 8 pixels reach exactly to column 320, the end of the row.
  std::string pixels;
  for (int r = 0; r < 16; ++r)
    pixels.append(reinterpret_cast<char*>(graph_mem) + (70 + r) * 320 + 8 * 13, 8 * 27);
  return pixels;
}

// Each Do runs between the clicks queued around it, so during[0] is the screen while the first
// exit is asked, during[1] while the second door is and during[2] while the second exit is. Only
// the first door is off the picture, so the note belongs to during[0] alone.
TEST_F(Picking, TheCaptionRowSaysWhileTheNextPickIsAskedThatAPickIsOffThePicture) {
  std::string atStart = RightOfTheCaptions();
  std::string during[3];
  scripted::Click(20, 120);  // first door, on the hardness picture
  scripted::Do([&during] { during[0] = RightOfTheCaptions(); });
  scripted::Click(40, 30);
  scripted::Do([&during] { during[1] = RightOfTheCaptions(); });
  scripted::Click(90, 8);
  scripted::Do([&during] { during[2] = RightOfTheCaptions(); });
  for (int i = 3; i < 7; ++i) scripted::Click(kGood[i].x, kGood[i].y);
  ASSERT_TRUE(PickPositions("level.txt"));

  // After the picking the same rows serve to draw the expected pixels. They are first filled with
  // a value of their own, so that the check of cell 13 below can tell that WriteAt(14, ...) leaves
  // the cell before it alone.
  std::memcpy(graph_mem + 70 * 320, std::string(16 * 320, '\x07').data(), 16 * 320);
  WriteAt(14, "last pick off the picture");
  std::string note = RightOfTheCaptions();
  // As many blanks as the note has characters, 25, so that they cover all of it.
  WriteAt(14, "                         ");
  std::string blank = RightOfTheCaptions();
  // Cell 13 is left alone; cells 14 to 38 hold the note, then blanks.
  EXPECT_EQ(note.substr(0, 8), std::string(8, '\x07'));
  EXPECT_NE(note, blank);
  // Cuts cells 14 to 38 out of a grab: each row is 216 bytes, the first 8 belong to cell 13, and
  // the next 25 * 8 are the note's.
  auto cells = [](const std::string& grab) {
    std::string out;
    for (int r = 0; r < 16; ++r) out += grab.substr(r * 216 + 8, 8 * 25);
    return out;
  };
  // The grabs are compared inside EXPECT_TRUE so that a failure prints the sentence given here and
  // not thousands of raw pixel bytes.
  EXPECT_TRUE(cells(during[0]) == cells(note)) << "the note is not shown for the first exit";
  EXPECT_TRUE(cells(during[1]) == cells(blank)) << "the note stays for the second door";
  EXPECT_TRUE(during[2] == during[1]) << "the caption row changed for the second exit";
  for (int r = 0; r < 16; ++r)
    EXPECT_EQ(during[0].substr(r * 216, 8), atStart.substr(r * 216, 8)) << "cell 13, row " << r;
}

// The background to the right of the captions must survive untouched, not be replaced by blanks,
// as long as there was no note to clear away.
TEST_F(Picking, NothingIsWrittenRightOfTheCaptionsWhileEveryPickIsOnThePicture) {
  std::string atStart = RightOfTheCaptions();
  QueueClicks(kGood);
  ASSERT_TRUE(PickPositions("level.txt"));
  EXPECT_TRUE(RightOfTheCaptions() == atStart);
}

TEST_F(Picking, ReplacesTheScriptsPositionsAndKeepsEveryOtherByte) {
  // Each slot gets a value of its own, 100 to 100 + kParamCount - 1, so a write to a wrong slot or
  // an exchange of two slots can't go unnoticed.
  for (int slot = 0; slot < kParamCount; ++slot) Param(slot) = static_cast<BYTE>(100 + slot);
  Param(kStartY1) = 128 + 7;  // start1direction left
  Param(kStartY2) = 7;        // start2direction right
  const std::array<Pos, 7> at{
      {{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};
  QueueClicks(at);
  ASSERT_TRUE(PickPositions("level.txt"));
  // Start bytes 118, 122 and 126 make all three flames flat.
  struct Picked {
    int slot, value;
  };
  // The fourteen bytes a picking may change, worked out by hand from the clicks: slot 8 is 10 + 8
  // = 18, and slot 9 is 128 + 4 = 132, the old direction with the new row. Every slot not listed
  // has to keep its 100 + slot.
  const Picked picked[] = {{8, 18},  {9, 132},  {10, 44}, {11, 38},  {12, 98}, {13, 8},   {14, 134},
                           {15, 28}, {16, 160}, {17, 2},  {20, 190}, {21, 10}, {24, 230}, {25, 30}};
  for (int slot = 0; slot < kParamCount; ++slot) {
    int expected = 100 + slot;
    for (const Picked& p : picked)
      if (p.slot == slot) expected = p.value;
    EXPECT_EQ(Param(slot), expected) << "slot " << slot;
  }
  EXPECT_EQ(Param(kStartY1), 128 + 4);  // the clicked row, and the direction kept
}

// The stored byte is the top bit of the script's byte joined with the low seven bits of the
// clicked row. A script byte of 200 and a click on row 4 give 128 + 4 = 132; a script byte of 72
// and row 8 give 8.
struct DirectionCase {
  const char* name;
  BYTE scriptY1, scriptY2;  // the door y bytes as the script left them
  int row1, row2;           // the rows clicked for the doors
  BYTE storedY1, storedY2;
};
void PrintTo(const DirectionCase& c, std::ostream* os) { *os << c.name; }

class Directions : public Picking, public testing::WithParamInterface<DirectionCase> {};

// Only the doors' rows vary between the cases. A row of 128 or more must not leak into the
// direction bit: row 130 over a script byte of 0 is stored as 2, not as 130.
TEST_P(Directions, StayWithTheDoorsAndTheRowsKeepSevenBits) {
  const DirectionCase& c = GetParam();
  Param(kStartY1) = c.scriptY1;
  Param(kStartY2) = c.scriptY2;
  QueueClicks({{{10, c.row1}, {40, 30}, {90, c.row2}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}});
  ASSERT_TRUE(PickPositions("level.txt"));
  EXPECT_EQ(Param(kStartY1), c.storedY1);
  EXPECT_EQ(Param(kStartY2), c.storedY2);
}

INSTANTIATE_TEST_SUITE_P(Doors, Directions,
                         testing::Values(DirectionCase{"BothRight", 0, 0, 4, 8, 4, 8},
                                         DirectionCase{"FirstLeft", 128, 0, 4, 8, 132, 8},
                                         DirectionCase{"SecondLeft", 0, 128, 4, 8, 4, 136},
                                         DirectionCase{"BothLeftWithTheirOldRows", 128 + 30,
                                                       128 + 51, 51, 0, 128 + 51, 128},
                                         // The game reads the top bit of a y of 200 as left.
                                         DirectionCase{"AScriptRowOf200CountsAsLeft", 200, 72, 4, 8,
                                                       132, 8},
                                         DirectionCase{"ARowOf128OrMoreGivesNoDirection", 0, 128,
                                                       130, 200, 2, 128 + 72}),
                         [](const auto& info) { return std::string(info.param.name); });

// The screen is grabbed while each pick waits, and the same words are drawn again afterwards with
// Write to compare the pixels. This takes the glyphs from the program's own font instead of
// keeping a copy of them here.
TEST_F(Picking, CaptionsNameEachPositionInTurn) {
  // The caption of pick k is on screen while pick k waits for its press.
  const char* captions[] = {"first door",  "first exit",   "second door", "second exit",
                            "first flame", "second flame", "third flame "};
  std::string seen[7];
  // The 16 rows of the first `cells` character cells of the caption row.
  auto caption = [](std::size_t cells) {
    std::string pixels;
    for (int r = 0; r < 16; ++r)
      pixels.append(reinterpret_cast<char*>(graph_mem) + (70 + r) * 320, 8 * cells);
    return pixels;
  };
  for (int i = 0; i < 7; ++i) {
    // The pointer is moved first, then the screen is grabbed, and only then is the button pressed,
    // so the grab falls into the wait of pick i. Row 10 keeps the boxes well above the caption
    // row.
    scripted::Pointer(20 * i, 10);
    scripted::Do([&seen, i, caption] { seen[i] = caption(12); });
    scripted::Pointer(20 * i, 10, 1);
    scripted::Pointer(20 * i, 10, 0);
  }
  ASSERT_TRUE(PickPositions("level.txt"));
  for (int i = 0; i < 7; ++i) {
    // Only as many cells as the caption has are compared; what stands to the right of it isn't
    // looked at here.
    std::size_t cells = std::strlen(captions[i]);
    Write(captions[i]);
    EXPECT_TRUE(caption(cells) == CellsOf(seen[i], cells)) << captions[i];
  }
  ASSERT_EQ(scripted::Titles().size(), 1u);
  EXPECT_NE(scripted::Titles()[0].find("level.txt"), std::string::npos);
}

// After a pick the button has to be seen released before a press counts again. Without that, the
// held button at columns 30 to 34 would be taken as the following picks. The values prove which
// presses counted: 10 + 8 = 18 for the door, 60 + 4 = 64 and 20 + 8 = 28 for the exit.
TEST_F(Picking, ALongPressServesOnePickOnly) {
  scripted::Pointer(10, 10);
  scripted::Pointer(10, 10, 1);                                  // first door
  for (int i = 0; i < 5; ++i) scripted::Pointer(30 + i, 10, 1);  // held while moving
  scripted::Pointer(35, 10, 0);
  scripted::Pointer(60, 20, 0);
  scripted::Pointer(60, 20, 1);  // first exit: only this press counts
  scripted::Pointer(60, 20, 0);
  const std::array<Pos, 5> rest{{{90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};
  for (const Pos& p : rest) scripted::Click(p.x, p.y);
  ASSERT_TRUE(PickPositions("level.txt"));
  EXPECT_EQ(Param(kStartX1), 18);
  EXPECT_EQ(Param(kEndX1), 64);
  EXPECT_EQ(Param(kEndY1), 28);
}

TEST_F(Picking, APressTakesThePositionOfItsOwnPoll) {
  // Buttons are read before the position, so a press that comes with a move
  // is placed where the pointer went.
  scripted::Pointer(10, 10);
  // The press and the new position arrive in one poll. The door is stored as 50 + 8 = 58, not as
  // the 18 that the position before would give.
  scripted::Pointer(50, 60, 1);
  // Closing the window spares the test the other six picks. The picking then fails, but the first
  // door's bytes are already in the record and can be checked.
  scripted::EndWindow(kWindowClosed);
  EXPECT_FALSE(PickPositions("level.txt"));
  EXPECT_EQ(Param(kStartX1), 58);
  EXPECT_EQ(Param(kStartY1), 60);
}

// Guards the test double itself: when the queued events are used up, it reports a failure and
// throws, so a picking that waits for more clicks than a test gave ends at once.
TEST_F(Picking, TooFewClicksFailInsteadOfHanging) {
  // Passes only if the block reports exactly one non-fatal failure whose text holds "ran dry". The
  // exception is caught inside the block, as it would otherwise leave the macro before the failure
  // is counted.
  EXPECT_NONFATAL_FAILURE(
      {
        scripted::Click(10, 10);
        try {
          PickPositions("level.txt");
        } catch (const std::runtime_error&) {
        }
      },
      "ran dry");
}

// The whole 64 KiB plane, the invisible tail included.
std::string Plane() { return std::string(reinterpret_cast<char*>(graph_mem), kFrameBufferSize); }

// A click to be taken back. It can't be the seventh pick, because that click ends the picking and
// leaves no later moment for Backspace.
struct UndoCase {
  const char* name;
  int pick;  // the pick clicked wrongly, 0 to 5
  Pos wrong;
  std::array<BYTE, 3> flameStart;
};
void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

// Compares two pickings that differ only in one wrong click and its Backspace. Both end in the
// same seven clicks, so any difference in the plane or the parameters comes from what taking back
// failed to restore.
class TakeBack : public Picking, public testing::WithParamInterface<UndoCase> {
 protected:
  // Runs the seven picks of kGood with the pointer passing `wrong` during
  // pick `pick`: pressed there and taken back with Backspace, or only passing.
  // Returns the plane as it was when pick `pick` was asked (again).
  std::string Run(bool misclick) {
    const UndoCase& c = GetParam();
    // One test runs this twice, so it sets up its own start each time instead of relying on the
    // fixture's SetUp, which ran only once.
    ResetBuildState();
    ResetPicking();
    scripted::Reset();
    for (unsigned i = 0; i < kFrameBufferSize; ++i) graph_mem[i] = static_cast<BYTE>(2 + i % 13);
    const int startSlot[3] = {kFlame1Start, kFlame2Start, kFlame3Start};
    for (int f = 0; f < 3; ++f) Param(startSlot[f]) = c.flameStart[f];
    std::string asked;
    auto grab = [&asked] { asked = Plane(); };
    for (int i = 0; i < c.pick; ++i) scripted::Click(kGood[i].x, kGood[i].y);
    if (misclick) {
      scripted::Click(c.wrong.x, c.wrong.y);
      scripted::Pointer(c.wrong.x + 3, c.wrong.y + 1);  // the next pick's box moves a little
      scripted::Backspace();
      // Grabbed right after Backspace, before any further move, when the pick is asked again with
      // its box where it first started. The straight run grabs at the same stage, so the two
      // planes can be compared byte for byte.
      scripted::Do(grab);
    } else {
      scripted::Do(grab);  // before the pointer moves
      scripted::Pointer(c.wrong.x, c.wrong.y);
      scripted::Pointer(c.wrong.x + 3, c.wrong.y + 1);
    }
    for (int i = c.pick; i < 7; ++i) scripted::Click(kGood[i].x, kGood[i].y);
    EXPECT_TRUE(PickPositions("level.txt")) << console.text();
    EXPECT_EQ(scripted::PollsLeft(), 1);
    return asked;
  }
};

// The straight run's plane and parameters are copied out before the second run, which resets the
// globals they are in. The console is captured over both runs, so the last check covers the
// straight one too.
TEST_P(TakeBack, BackspaceUndoesTheLastPickAndRestoresThePictureUnderItsBox) {
  std::string straightAsked = Run(false);
  std::string straight = Plane();
  BYTE params[kParamCount];
  std::memcpy(params, BufI + kParams, kParamCount);

  std::string undoneAsked = Run(true);
  // Asked again, the pick sees the picture it saw the first time.
  EXPECT_TRUE(undoneAsked == straightAsked) << "the picture after Backspace differs";
  EXPECT_TRUE(Plane() == straight) << "the finished picture differs";
  for (int slot = 0; slot < kParamCount; ++slot)
    EXPECT_EQ(BufI[kParams + slot], params[slot]) << "slot " << slot;
  // A pick taken back is not warned of, off the picture or not.
  EXPECT_EQ(console.text(), "");
}

// Each case puts the wrong box over something else that has to come back: the caption's rows (70
// to 85), the area just right of its 12 cells (from column 96), or an earlier door's box. The flat
// flame at column 312 would end at column 328, past the 320 of a row, and the upright one at row
// 196 would reach down to row 211, below the visible screen.
INSTANTIATE_TEST_SUITE_P(
    Misclicks, TakeBack,
    testing::Values(UndoCase{"FirstDoor", 0, {200, 30}, {0, 0, 0}},
                    UndoCase{"DoorOnTheHardnessPicture", 0, {20, 120}, {0, 0, 0}},
                    UndoCase{"ExitOverTheCaption", 1, {40, 72}, {0, 0, 0}},
                    UndoCase{"DoorBesideTheCaption", 2, {96, 66}, {0, 0, 0}},
                    UndoCase{"ExitOnTheDoorBefore", 3, {92, 10}, {0, 0, 0}},
                    UndoCase{"FlameOverTheRightEdge", 4, {312, 20}, {64, 0, 0}},
                    UndoCase{"UprightFlameIntoTheTail", 5, {100, 196}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Picking, BackspaceTwiceTakesBackTwoPicks) {
  const std::array<Pos, 7> at = kGood;
  for (int i = 0; i < 2; ++i) scripted::Click(at[i].x, at[i].y);
  scripted::Click(250, 40);  // second door, wrong
  scripted::Click(60, 75);   // second exit, wrong, over the caption
  scripted::Backspace();
  // The pointer moves between the two Backspaces, so the box of the second door, asked again, is
  // drawn at a new place before that door's predecessor state is reached.
  scripted::Pointer(70, 76);
  scripted::Backspace();
  for (int i = 2; i < 7; ++i) scripted::Click(at[i].x, at[i].y);
  ASSERT_TRUE(PickPositions("level.txt"));
  std::string undone = Plane();
  BYTE params[kParamCount];
  std::memcpy(params, BufI + kParams, kParamCount);

  EXPECT_EQ(console.text(), "");  // both were off the picture, and both are taken back

  // A second, straight picking from the same start gives the plane and parameters to compare with;
  // the first run's were copied above because this resets them.
  SetUp();
  QueueClicks(at);
  ASSERT_TRUE(PickPositions("level.txt"));
  EXPECT_TRUE(Plane() == undone);
  EXPECT_EQ(std::memcmp(params, BufI + kParams, kParamCount), 0);
}

TEST_F(Picking, TheTitleNamesThePickAskedAndWhatAClickWhereThePointerIsStores) {
  for (int i = 0; i < 2; ++i) scripted::Click(kGood[i].x, kGood[i].y);
  scripted::Click(250, 40);  // second door, its box past the right edge
  scripted::Backspace();     // during the second exit: the second door again
  for (int i = 2; i < 7; ++i) scripted::Click(kGood[i].x, kGood[i].y);
  ASSERT_TRUE(PickPositions("two.txt"));
  // The pointer starts at (0, 0); each pick starts where the last was clicked,
  // and the undone one where it started.
  ASSERT_EQ(scripted::Titles().size(), 1u);
  EXPECT_EQ(scripted::Titles()[0], "two.txt: first door (1 of 7), startx1 = 8, starty1 = 0");
  // The list holds only the changes after the opening title. The first exit starts where the door
  // was clicked, (10, 4), and so shows 10 + 4 = 14 and 4 + 8 = 12. After Backspace the second door
  // is back at (40, 30), where it was first asked, and shows 48 and 30 again.
  EXPECT_EQ(scripted::TitleChanges(),
            (std::vector<std::string>{
                "two.txt: first door (1 of 7), startx1 = 18, starty1 = 4",
                "two.txt: first exit (2 of 7), endx1 = 14, endy1 = 12",
                "two.txt: first exit (2 of 7), endx1 = 44, endy1 = 38",
                "two.txt: second door (3 of 7), startx2 = 48, starty2 = 30",
                "two.txt: second door (3 of 7), startx2 = 2, starty2 = 40, off the picture",
                "two.txt: second exit (4 of 7), endx2 = 254, endy2 = 48, off the picture; the "
                "second door is off the picture: Backspace takes it back",
                "two.txt: second door (3 of 7), startx2 = 48, starty2 = 30",
                "two.txt: second door (3 of 7), startx2 = 98, starty2 = 8",
                "two.txt: second exit (4 of 7), endx2 = 94, endy2 = 16",
                "two.txt: second exit (4 of 7), endx2 = 134, endy2 = 28",
                "two.txt: first flame (5 of 7), flamex1 = 130, flamey1 = 20",
                "two.txt: first flame (5 of 7), flamex1 = 160, flamey1 = 2",
                "two.txt: second flame (6 of 7), flamex2 = 160, flamey2 = 2",
                "two.txt: second flame (6 of 7), flamex2 = 190, flamey2 = 10",
                "two.txt: third flame (7 of 7), flamex3 = 190, flamey3 = 10",
                "two.txt: third flame (7 of 7), flamex3 = 230, flamey3 = 30"}));
  EXPECT_EQ(console.text(), "");  // the pick off the picture was taken back
}

// The second poll repeats the position of the first, and the press and release come without a
// move, so none of them may add a title. The loop at the end checks this for the whole picking: no
// two titles in a row are the same.
TEST_F(Picking, TheTitleFollowsEveryMoveAndOnlyAMove) {
  scripted::Pointer(10, 4);
  scripted::Pointer(10, 4);  // at rest: no new title
  scripted::Pointer(11, 4);
  scripted::Pointer(11, 4, 1);
  scripted::Pointer(11, 4);
  for (int i = 1; i < 7; ++i) scripted::Click(kGood[i].x, kGood[i].y);
  ASSERT_TRUE(PickPositions("two.txt"));
  const auto& titles = scripted::TitleChanges();
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], "two.txt: first door (1 of 7), startx1 = 18, starty1 = 4");
  EXPECT_EQ(titles[1], "two.txt: first door (1 of 7), startx1 = 19, starty1 = 4");
  for (std::size_t i = 1; i < titles.size(); ++i) EXPECT_NE(titles[i], titles[i - 1]);
}

// With no pick made yet there is nothing to take back. The second run passes the same pointer
// positions without the two Backspaces and must give the same plane, parameters and titles.
TEST_F(Picking, BackspaceAtTheFirstPickChangesNothing) {
  scripted::Pointer(10, 4);
  scripted::Backspace();
  scripted::Pointer(12, 5);
  scripted::Backspace();
  QueueClicks(kGood);
  ASSERT_TRUE(PickPositions("level.txt"));
  std::string withBackspace = Plane();
  BYTE params[kParamCount];
  std::memcpy(params, BufI + kParams, kParamCount);

  // A copy, since SetUp below resets the scripted display and the second run fills its list of
  // titles anew.
  std::vector<std::string> titles = scripted::TitleChanges();

  SetUp();
  scripted::Pointer(10, 4);
  scripted::Pointer(12, 5);
  QueueClicks(kGood);
  ASSERT_TRUE(PickPositions("level.txt"));
  EXPECT_TRUE(Plane() == withBackspace);
  EXPECT_EQ(std::memcmp(params, BufI + kParams, kParamCount), 0);
  EXPECT_EQ(scripted::TitleChanges(), titles);
}

TEST_F(Picking, AnyButtonIsAClick) {
  const std::array<Pos, 7> at{
      {{10, 4}, {40, 30}, {90, 8}, {130, 20}, {160, 2}, {190, 10}, {230, 30}}};
  // Button masks without the usual 1, and one with several buttons at once. The frame buffer isn't
  // filled again between the rounds, which is fine as only the stored bytes and the polls are
  // checked.
  for (int buttons : {2, 4, 7}) {
    ResetBuildState();
    ResetPicking();
    scripted::Reset();
    QueueClicks(at, buttons);
    EXPECT_TRUE(PickPositions("level.txt")) << buttons;
    EXPECT_EQ(Param(kFlameX3), 230) << buttons;
    EXPECT_EQ(scripted::PollsLeft(), 1) << buttons;
  }
}

// A way for the window to end, as the value handed to scripted::EndWindow, and the whole console
// text that must follow.
struct EndCase {
  const char* name;
  int how;
  const char* message;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndedPicking : public Picking, public testing::WithParamInterface<EndCase> {};

// The window ends after one finished pick and during the second, so the picking is cut short with
// work already done. It must return false, go back to text mode and print only the message.
TEST_P(EndedPicking, StopsTheBuildInTextMode) {
  scripted::Click(10, 10);
  scripted::Pointer(12, 12);
  scripted::EndWindow(GetParam().how);
  EXPECT_FALSE(PickPositions("level.txt"));
  EXPECT_EQ(scripted::Modes().back(), kTextMode);
  EXPECT_EQ(scripted::PollsLeft(), 0);
  EXPECT_EQ(console.text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndedPicking,
    testing::Values(EndCase{"WindowClosed", kWindowClosed,
                            "Error : The window was closed before the positions of \"level.txt\" "
                            "were placed; nothing was written\n"},
                    EndCase{"CtrlCInTheWindow", kWindowInterrupted,
                            "Error : Interrupted while placing the positions of \"level.txt\"; "
                            "nothing was written\n"},
                    EndCase{"Escape", kWindowCancelled,
                            "Error : Escape was pressed before the positions of \"level.txt\" "
                            "were placed; nothing was written\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the picking fails before any pointer event is read; none is queued, so polling for one
// would run the scripted display dry.
TEST_F(Picking, NoDisplayIsFatal) {
  scripted::RefuseDisplay("There is no display to open a window on");
  EXPECT_FALSE(PickPositions("level.txt"));
  EXPECT_EQ(console.text(),
            "Fatal error : Couldn't load SVGALIB :(\n\rError : There is no display to open a "
            "window on\n");
  EXPECT_EQ(scripted::Modes().back(), kTextMode);
}

// Whole builds of a level with `generate`, in a directory of their own.
struct BuildCase {
  const char* name;
  bool strict;
  bool takenBack;  // the first door, clicked on the hardness picture, is taken back
  int status;
  bool written;
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Unlike Picking, this goes through RunBuilder, from the script on disk to the written output. The
// files are named relative to the working directory, so each test changes into a scratch directory
// of its own.
class PickingBuild : public testing::TestWithParam<BuildCase> {
 protected:
  void SetUp() override {
    ResetBuildState();
    scripted::Reset();
    WriteFile(dir / "look.bmp", MakeBmp(256, 52, [](int x, int y) { return (x + y) % 16; }));
    WriteFile(dir / "hard.bmp", MakeBmp(256, 52, [](int x, int) { return x < 128 ? 0 : 15; }));
    WriteFile(dir / "anim.bmp", MakeBmp(72, 8, [](int x, int) { return x % 16; }));
    WriteFile(dir / "one.txt",
              "lookbmp = look.bmp\nhardbmp = hard.bmp\nanimbmp = anim.bmp\n  generate\n");
    // The old directory is kept first, so that TearDown can leave the scratch directory before the
    // fixture's members are destroyed.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(here), 0);
    ResetBuildState();
    std::signal(SIGINT, SIG_DFL);
  }
  ScratchDir dir;
  char here[4096] = "";
};

// The first door goes to row 120, on the hardness picture, and is either left there or taken back
// and clicked again. Exit status, output file, the warning's place in the console text and the
// last line are then checked together, since they must all agree on the number of warnings.
TEST_P(PickingBuild, APickOffThePictureIsAWarningOfTheBuild) {
  const BuildCase& c = GetParam();
  scripted::Click(20, 120);
  if (c.takenBack) {
    scripted::Backspace();
    scripted::Click(kGood[0].x, kGood[0].y);
  }
  for (int i = 1; i < 7; ++i) scripted::Click(kGood[i].x, kGood[i].y);
  // The build asks a question after the picking; the prepared "n" answers it, so nothing waits for
  // a real terminal. AnswerInput is cleared again before the file is closed.
  std::FILE* answers = OpenText("n\n");
  AnswerInput = answers;
  std::vector<std::string> args{"piblev", "one.txt", "out.86s"};
  // Inserted after the program's name, which has to stay the first argument.
  if (c.strict) args.insert(args.begin() + 1, "--strict");
  // These pointers go into the strings of `args`, so `args` must not change from here on. The null
  // at the end is what a real argument vector has.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status;
  std::string console;
  {
    // The capture lives only in this block, and its text is copied out before it ends, so the
    // checks below print their messages to the normal console.
    ConsoleCapture capture;
    status = RunBuilder(static_cast<int>(args.size()), argv.data());
    console = capture.text();
  }
  AnswerInput = nullptr;
  std::fclose(answers);

  EXPECT_EQ(status, c.status) << console;
  EXPECT_EQ(FileExists(dir / "out.86s"), c.written);
  const std::string warning =
      "one.txt:4:3: warning: the first door is off the level picture (its 16 x 8 box at column "
      "20, row 120); it is stored as startx1 = 28, starty1 = 120\n";
  const int warnings = c.takenBack ? 0 : 1;
  std::size_t at = console.find(warning);
  EXPECT_EQ(at != std::string::npos, warnings == 1) << console;
  // Told before the question, so that the answer can take it into account.
  if (at != std::string::npos) {
    // `at` is a valid position here. If the question were missing altogether, find would give
    // npos, the largest value, and this check alone would not notice.
    EXPECT_LT(at, console.find("Would you like to save"));
  }
  // The last line with its newline. The search starts one character before the final newline so as
  // to skip it: in "a\nb\n" it starts at index 2, finds the newline at 1 and gives "b\n".
  std::string last = console.substr(console.rfind('\n', console.size() - 2) + 1);
  if (c.written)
    EXPECT_EQ(last, Wrote("out.86s", ReadFile(dir / "out.86s"), 1, warnings));
  else
    EXPECT_EQ(last, NothingWritten("out.86s", "--strict, and \"one.txt\" has warnings", 1));
  EXPECT_EQ(scripted::PollsLeft(), 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, PickingBuild,
                         testing::Values(BuildCase{"Warns", false, false, 0, true},
                                         BuildCase{"StopsAStrictBuild", true, false, 1, false},
                                         BuildCase{"TakenBackIsNoWarning", false, true, 0, true},
                                         BuildCase{"TakenBackLetsAStrictBuildGoOn", true, true, 0,
                                                   true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
