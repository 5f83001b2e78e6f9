// Position picking: seven clicks on the level picture, in a fixed order; a
// click can be taken back, and the picture under its box comes back with it.
// The title shows what a click would store; a click whose box is not wholly
// on the look picture is told of in the window and warned of after.
#include "pointer/picking.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "image/bitmap.h"
#include "pointer/pointer.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/append.h"
#include "script/script.h"
#include "vga.h"
#include "window.h"

constexpr int kPicks = 7;
constexpr int kDirectionBit = 128;  // the top bit of a door's y: start to the left
// The caption's 16 rows, the only part of the picture a caption writes.
constexpr int kCaptionBytes = kGlyphRows * 320;
static_assert(kCaptionOffset + kCaptionBytes <= 64000);

// The names of the picks, for the window's title; the captions are the
// same but for the trailing space of the last.
constexpr const char* kPickNames[kPicks] = {"first door",  "first exit",  "second door",
                                            "second exit", "first flame", "second flame",
                                            "third flame"};
// The keywords that the x and y of each pick are saved under.
constexpr const char* kPickKeywords[kPicks][2] = {
    {"startx1", "starty1"}, {"endx1", "endy1"},     {"startx2", "starty2"}, {"endx2", "endy2"},
    {"flamex1", "flamey1"}, {"flamex2", "flamey2"}, {"flamex3", "flamey3"}};

// Told in the caption row, right of the caption, while the pick after one
// off the picture is asked; blanks of the same length take it away.
constexpr int kNoteCell = 14;
constexpr char kNote[] = "last pick off the picture";
constexpr char kNoteBlank[] = "                         ";
static_assert(sizeof kNote == sizeof kNoteBlank && kNoteCell + sizeof kNote - 1 <= 40);

static volatile std::sig_atomic_t Interrupted;
static bool TakeBack;         // Backspace: the pick before the one asked is undone
static int Asked;             // the pick being waited for, 0 to 6
static const char* Script;    // the level's script while its picks are asked, else null
static BYTE BoxW, BoxH;       // the box of the last pick asked
static char ShownTitle[320];  // the window's title as last set

// What a click with the box at (boxX, boxY) stores for a pick: its x and y
// bytes, as the level gets them, and whether the box lies on the look picture.
struct Place {
  int x, y;
  bool onPicture;
};

// What a pick changed, so that taking it back can put it all back.
struct PickHistory {
  BYTE params[kParamCount];          // the parameter block before the pick
  BYTE caption[kCaptionBytes];       // the caption rows before its caption
  int startX, startY;                // the pointer when the pick was asked
  BYTE under[kBoxBlock][kBoxBlock];  // the picture under its box at the click
  int clickX, clickY;
  BYTE boxW, boxH;  // its box
  bool off;         // the box is not wholly on the look picture
};
static PickHistory History[kPicks];

static void OnInterrupt(int) { Interrupted = 1; }

// The waits have no time limit, so closing the window or Ctrl-C must end them.
static bool Ended() { return Interrupted || vga_quitrequest() != kWindowOpen; }

// A wait also ends with a Backspace, when there is a pick to take back.
static bool Broken() {
  if (vga_undorequest() && Asked > 0) TakeBack = true;
  return TakeBack || Ended();
}

static BYTE& Param(int index) { return BufI[kParams + index]; }

// Doors and exits are placed by the middle of their box, exits by the row
// below it, flames by its top-left corner; a door keeps seven bits of its row.
static Place PlaceOf(int pick, int boxX, int boxY, int width, int height) {
  bool door = pick == 0 || pick == 2, exit = pick == 1 || pick == 3;
  Place place;
  place.x = (boxX + (door || exit ? width / 2 : 0)) & 255;
  place.y = (boxY + (exit ? 8 : 0)) & (door ? 127 : 255);
  place.onPicture = boxX + width <= kPictureWidth && boxY + height <= kPictureHeight;
  return place;
}

// "two.txt: first exit (2 of 7), endx1 = 44, endy1 = 38": the window's
// title, beside the picture; it says too when the box, or the last pick's,
// is off the picture.
static const char* Title(const char* script, int pick, const Place& place) {
  static char title[sizeof ShownTitle];
  int used =
      std::snprintf(title, sizeof title, "%s: %s (%d of %d), %s = %d, %s = %d%s", ShownName(script),
                    kPickNames[pick], pick + 1, kPicks, kPickKeywords[pick][0], place.x,
                    kPickKeywords[pick][1], place.y, place.onPicture ? "" : ", off the picture");
  if (pick > 0 && History[pick - 1].off && used > 0 && used < static_cast<int>(sizeof title))
    std::snprintf(title + used, sizeof title - used,
                  "; the %s is off the picture: Backspace takes it back", kPickNames[pick - 1]);
  return title;
}

// Gives the window the title for the box where the pointer is, when it changed.
static void ShowPlace() {
  if (!Script) return;
  const char* title = Title(Script, Asked, PlaceOf(Asked, MouseX, MouseY, BoxW, BoxH));
  if (std::strcmp(title, ShownTitle) == 0) return;
  std::snprintf(ShownTitle, sizeof ShownTitle, "%s", title);
  vga_settitle(ShownTitle);
}

// One poll, and the title follows the pointer.
static void Follow(BYTE XLen, BYTE YLen) {
  Update(XLen, YLen);
  ShowPlace();
}

void GetXY(BYTE XLen, BYTE YLen, const char* Message) {
  Write(Message);
  GetBkg();
  BoxW = XLen;
  BoxH = YLen;
  ShowPlace();
  // A button still held from the last pick must be let go first.
  while (Button != 0 && !Broken()) Follow(XLen, YLen);
  while (Button == 0 && !Broken()) Follow(XLen, YLen);
}

void GetS(BYTE X, BYTE XLen, BYTE YLen, const char* Message) {
  GetXY(XLen, YLen, Message);
  Param(X) = static_cast<BYTE>(Param(X) + static_cast<BYTE>(MouseX) + XLen / 2);
  Param(X + 1) = static_cast<BYTE>(Param(X + 1) + static_cast<BYTE>(MouseY));
}

void GetF(BYTE X, const char* Message) {
  if (Param(X + 2) < 64) {  // pointing up
    GetS(X, 8, 16, Message);
    Param(X) = static_cast<BYTE>(Param(X) - 4);
  } else {
    GetS(X, 16, 8, Message);
    Param(X) = static_cast<BYTE>(Param(X) - 8);
  }
}

static void Ask(int pick) {
  switch (pick) {
    case 0:
      GetS(kStartX1, 16, 8, "first door");
      break;
    case 1:
      GetS(kEndX1, 8, 8, "first exit");
      Param(kEndY1) = static_cast<BYTE>(Param(kEndY1) + 8);
      break;
    case 2:
      GetS(kStartX2, 16, 8, "second door");
      break;
    case 3:
      GetS(kEndX2, 8, 8, "second exit");
      Param(kEndY2) = static_cast<BYTE>(Param(kEndY2) + 8);
      break;
    case 4:
      GetF(kFlameX1, "first flame");
      break;
    case 5:
      GetF(kFlameX2, "second flame");
      break;
    default:
      // The trailing space covers the twelfth cell of "second flame".
      GetF(kFlameX3, "third flame ");
      break;
  }
}

// Writes `block` back at (x, y), with the pointer's own offsets.
static void PutBack(const BYTE (&block)[kBoxBlock][kBoxBlock], int x, int y) {
  std::memmove(MouseBuf, block, sizeof MouseBuf);  // block may be MouseBuf itself
  OldX = x;
  OldY = y;
  SetBkg();
}

// While `pick` is asked, undoes the pick before it: the pointer's box, the
// caption of `pick` and the box of the undone pick go, in the reverse order
// of their coming, so the picture is again what it was when the undone pick
// was asked; the pointer then stands where it stood then.
static void Undo(int pick) {
  const PickHistory& asked = History[pick];
  const PickHistory& undone = History[pick - 1];
  PutBack(MouseBuf, MouseX, MouseY);
  std::memcpy(graph_mem + kCaptionOffset, asked.caption, kCaptionBytes);
  PutBack(undone.under, undone.clickX, undone.clickY);
  std::memcpy(BufI + kParams, undone.params, kParamCount);
  MouseX = undone.startX;
  MouseY = undone.startY;
}

// While `pick` is asked: the note when the pick before was off the picture,
// blanks over the note shown while that pick was asked.
static void WriteNote(int pick) {
  auto noted = [](int asked) { return asked > 0 && History[asked - 1].off; };
  if (noted(pick))
    WriteAt(kNoteCell, kNote);
  else if (noted(pick - 1))
    WriteAt(kNoteCell, kNoteBlank);
}

static void Pick() {
  // The picks replace the positions, not the directions the doors start in.
  BYTE direction1 = Param(kStartY1) & kDirectionBit;
  BYTE direction2 = Param(kStartY2) & kDirectionBit;
  for (int i = kStartX1; i <= kFlameY1; ++i) Param(i) = 0;
  Param(kFlameX3) = Param(kFlameX2) = 0;
  Param(kFlameY3) = Param(kFlameY2) = 0;
  bool again = false;  // the pick is asked again after the next was undone
  for (int pick = 0; pick < kPicks;) {
    PickHistory& history = History[pick];
    if (!again) {
      std::memcpy(history.params, BufI + kParams, kParamCount);
      std::memcpy(history.caption, graph_mem + kCaptionOffset, kCaptionBytes);
      history.startX = MouseX;
      history.startY = MouseY;
    }
    Asked = pick;
    WriteNote(pick);
    Ask(pick);
    if (Ended()) return;
    if (TakeBack) {
      TakeBack = false;
      Undo(pick);
      --pick;
      again = true;
      continue;
    }
    std::memcpy(history.under, MouseBuf, sizeof history.under);
    history.clickX = MouseX;
    history.clickY = MouseY;
    history.boxW = BoxW;
    history.boxH = BoxH;
    history.off = !PlaceOf(pick, MouseX, MouseY, BoxW, BoxH).onPicture;
    ++pick;
    again = false;
  }
  // The row keeps seven bits, as it is saved.
  Param(kStartY1) = static_cast<BYTE>((Param(kStartY1) & (kDirectionBit - 1)) | direction1);
  Param(kStartY2) = static_cast<BYTE>((Param(kStartY2) & (kDirectionBit - 1)) | direction2);
}

// One warning for each pick left off the picture, at the script's `generate`.
static void WarnOffPicture(const char* script) {
  ScriptLocation where{};
  std::snprintf(where.script, sizeof where.script, "%s", script);
  where.line = GenerateStatement().line;
  where.column = GenerateStatement().column;
  for (int pick = 0; pick < kPicks; ++pick) {
    const PickHistory& history = History[pick];
    if (!history.off) continue;
    Place place = PlaceOf(pick, history.clickX, history.clickY, history.boxW, history.boxH);
    ReportAt(&where, Severity::kWarning,
             "the %s is off the level picture (its %d x %d box at column %d, row %d); it is "
             "stored as %s = %d, %s = %d",
             kPickNames[pick], history.boxW, history.boxH, history.clickX, history.clickY,
             kPickKeywords[pick][0], place.x, kPickKeywords[pick][1], place.y);
  }
}

bool PickPositions(const char* script) {
  BoxW = 16;
  BoxH = 8;
  std::snprintf(ShownTitle, sizeof ShownTitle, "%s",
                Title(script, 0, PlaceOf(0, MouseX, MouseY, BoxW, BoxH)));
  if (vga_showwindow(ShownTitle) != 0) {
    vga_setmode(kTextMode);
    Print("Fatal error : Couldn't load SVGALIB :(\n\r");
    Report("Error : %s\n", vga_error());
    return false;
  }
  Interrupted = 0;
  TakeBack = false;
  auto previous = std::signal(SIGINT, OnInterrupt);
  Script = script;
  Pick();
  Script = nullptr;
  std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
  vga_setmode(kTextMode);
  if (!Ended()) {
    WarnOffPicture(script);
    return true;
  }
  int how = Interrupted ? kWindowInterrupted : vga_quitrequest();
  const char* name = Shorten(ShownName(script));
  if (how == kWindowInterrupted)
    Report("Error : Interrupted while placing the positions of \"%s\"; %s\n", name, WrittenSoFar());
  else if (how == kWindowCancelled)
    Report("Error : Escape was pressed before the positions of \"%s\" were placed; %s\n", name,
           WrittenSoFar());
  else
    Report("Error : The window was closed before the positions of \"%s\" were placed; %s\n", name,
           WrittenSoFar());
  return false;
}

void ResetPicking() {
  Interrupted = 0;
  TakeBack = false;
  Asked = 0;
  Script = nullptr;
  BoxW = BoxH = 0;
  ShownTitle[0] = '\0';
  // History is not cleared: each pick's entry is written when it is first
  // asked, before an undo reads it.
  ResetPointer();
}
