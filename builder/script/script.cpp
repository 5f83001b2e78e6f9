// The level script reader: statements into the record, file names and texts,
// and warnings where a statement does not do what it seems to say.
#include "script/script.h"

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "report/console.h"
#include "report/diagnostics.h"
#include "script/keywords.h"
#include "script/scan.h"
#include "script/script_patterns.h"

// What the reader keeps of one script for its warnings.
struct ReadState {
  TextPosition given[kKinds];  // where each keyword stood first; line 0: not given
  TextPosition keyword;        // where the current statement's keyword stands
  int kind;                    // the current statement's kind
  int previous;                // the kind of the statement before it
  unsigned long previousLine;  // and the line of its keyword
  // Up to this line, text left over by a statement a warning has told about
  // is read as statements; words there, and keywords that have no effect,
  // get no warning of their own.
  unsigned long leftoverLine;
  bool inLeftovers;       // the current statement stands in such text
  BYTE flameStart[3];     // the sums of the flame start statements
  BYTE flameCode[3];      // the sums of the flame direction codes read
  bool flameDirected[3];  // a direction word was read for the flame
  TextPosition generateAt;
};
static ReadState State;

TextPosition GenerateStatement() { return State.generateAt; }

TextPosition KeywordStatement(const char* keyword) {
  const int kind = KindOf(keyword);
  return kind < 0 ? TextPosition{} : State.given[kind];
}

// A warning about the current script at `at`.
__attribute__((format(printf, 2, 3))) static void Warn(const TextPosition& at, const char* format,
                                                       ...) {
  static char text[1024];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  ScriptLocation where = InScript(at);
  ReportAt(&where, Severity::kWarning, "%s", text);
}

// After a warning whose statement left text behind on the lines up to `line`.
static void ExpectLeftovers(unsigned long line) {
  if (line > State.leftoverLine) State.leftoverLine = line;
}

// Where the character `to` of `text` stands when `text` starts at `at`.
static TextPosition Advance(TextPosition at, const char* text, const char* to) {
  for (const char* c = text; c < to; ++c) {
    ++at.offset;
    if (*c == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  return at;
}

// `at` moved on by `count` characters of its line.
static TextPosition Along(TextPosition at, std::size_t count) {
  at.offset += count;
  at.column += count;
  return at;
}

// Where the keyword of this kind was given before in this script, or null
// (and the current statement is remembered as its first).
static const TextPosition* GivenBefore() {
  TextPosition& first = State.given[State.kind];
  if (first.line) return &first;
  first = State.keyword;
  return nullptr;
}

// A character as a message shows it.
static const char* CharacterName(int c) {
  static char name[24];
  if (c == EOF)
    std::snprintf(name, sizeof name, "the end of the script");
  else if (c >= 0x20 && c < 0x7F && c != '"')
    std::snprintf(name, sizeof name, "\"%c\"", c);
  else
    std::snprintf(name, sizeof name, "the character 0x%02X", c);
  return name;
}

void KillExtra(char* String) {
  int i = static_cast<int>(std::strlen(String)) - 1;
  while (i > 0 && (String[i] == '\n' || String[i] == '\r')) String[i--] = '\0';
}

static const char* FlameWord(BYTE code) { return kFlameWords[code >> 6].word; }

// Reads a direction from the rest of the line and adds the code of its first
// word (in the order of `words`) to *Val, or prints the reader's message.
template <std::size_t N>
static void ReadDirection(BYTE* Val, const DirectionWord (&words)[N]) {
  const bool flame = N == 4;
  const TextPosition lineAt = CountedPosition();
  char line[50] = {};
  bool cut = false;
  ReadLine(In, line, sizeof line, nullptr, &cut);
  char given[50];
  std::memcpy(given, line, sizeof given);
  for (char* c = line; *c; ++c) *c = static_cast<char>(*c | 0x20);
  const DirectionWord* found = nullptr;
  int kinds = 0;
  for (const DirectionWord& word : words)
    if (std::strstr(line, word.word)) {
      if (!found) found = &word;
      ++kinds;
    }
  const BYTE before = *Val;
  if (found)
    *Val = static_cast<BYTE>(*Val + found->code);
  else
    Print("Error : Unknown flame direction '%s'", line);

  // The value as written: behind the "=" and blanks, without the line end.
  std::size_t from = 0;
  while (given[from] == ' ' || given[from] == '\t') ++from;
  if (given[from] == '=') ++from;
  while (given[from] == ' ' || given[from] == '\t') ++from;
  std::size_t to = std::strlen(given);
  while (to > from && (given[to - 1] == '\n' || given[to - 1] == '\r' || given[to - 1] == ' ' ||
                       given[to - 1] == '\t'))
    --to;
  given[to] = '\0';
  const char* value = given + from;
  const int slot = static_cast<int>(Val - (BufI + kParams));
  const char* field = ScriptVal[slot];
  const char* keyword = KindName(State.kind);
  const TextPosition valueAt = Along(lineAt, from);
  if (!found) {
    const char* which =
        flame ? "flame direction (up, down, left or right)" : "door direction (left or right)";
    if (*value)
      Warn(valueAt, "\"%s\" is no %s: %s keeps %u", Shorten(value), which, field, before);
    else
      Warn(State.keyword, "%s has no direction word, which must be a %s: %s keeps %u", keyword,
           which, field, before);
  } else if (kinds > 1) {
    Warn(valueAt, "\"%s\" holds more than one direction word%s: %s is taken (%s)", Shorten(value),
         std::strchr(value, ';') ? " (a \";\" starts no comment here)" : "", found->word,
         flame ? "up, down, left and right are tried in that order" : "left is tried first");
  }
  if (cut) {
    Warn(Along(lineAt, sizeof line - 1),
         "the line of %s is longer than %zu characters: the rest of it is read as statements",
         keyword, sizeof line - 1);
    ExpectLeftovers(lineAt.line);
  }
  if (const TextPosition* earlier = GivenBefore())
    Warn(State.keyword,
         "%s is given on line %lu and again on line %lu: the direction codes add up and %s "
         "holds %u",
         keyword, earlier->line, State.keyword.line, field, *Val);
  if (flame && found) {
    int flameIndex = (slot - kFlame1Start) / 4;
    State.flameCode[flameIndex] = static_cast<BYTE>(State.flameCode[flameIndex] + found->code);
    State.flameDirected[flameIndex] = true;
  }
}

void ParseFlame(BYTE* Val) { ReadDirection(Val, kFlameWords); }

void ParseLR(BYTE* Val) { ReadDirection(Val, kDoorWords); }

// Reads a word value into `field`; false (reported) when it does not fit.
// `what` names the value.
static bool ReadWordValue(char* field, std::size_t fieldSize, const char* what) {
  const char* keyword = KindName(State.kind);
  char word[kTokenSize];
  std::size_t length = 0;
  ScanDetail met{};
  if (ScanFixed<kWordValue>(In, word, sizeof word, nullptr, &length, &met) < 1) {
    // In left-over text it was told about with that text.
    if (!State.inLeftovers && met.stop <= 1)  // it stopped before the "="
      Warn(State.keyword, "%s has no \"=\" before its value: nothing is stored", keyword);
    else if (!State.inLeftovers)
      Warn(State.keyword, "%s has no value behind its \"=\": nothing is stored", keyword);
    return true;
  }
  if (length + 1 > fieldSize) {
    ScriptLocation where = InScript(met.item);
    ReportAt(&where, Severity::kError, "the %s \"%s\" is too long (%zu characters, at most %zu)",
             what, Shorten(word), length, fieldSize - 1);
    return false;
  }
  std::memcpy(field, word, length + 1);
  RememberStatement(field, met.item);
  if (const char* semicolon = std::strchr(word, ';')) {
    Warn(Along(met.item, static_cast<std::size_t>(semicolon - word)),
         "the %s \"%s\" holds a \";\": a comment behind a value needs a blank before it", what,
         Shorten(word));
    ExpectLeftovers(met.item.line);
  }
  if (met.item.line > State.keyword.line) {
    Warn(State.keyword, "%s has no value on its line, so \"%s\" from line %lu is taken as its %s",
         keyword, Shorten(word), met.item.line, what);
    ExpectLeftovers(met.item.line);
  }
  if (const TextPosition* earlier = GivenBefore())
    Warn(State.keyword,
         "%s is given on line %lu and again on line %lu: the later %s, \"%s\", replaces the "
         "earlier",
         keyword, earlier->line, State.keyword.line, what, Shorten(word));
  return true;
}

// Warns about a `;` in a text that was read as a whole line.
static void WarnSemicolon(const char* text, const TextPosition& at, const char* what) {
  if (const char* semicolon = std::strchr(text, ';'))
    Warn(Along(at, static_cast<std::size_t>(semicolon - text)),
         "\";\" is text in a %s, not a comment: the %s is \"%s\"", what, what, Shorten(text));
}

// The description line is stored whole, bytes behind a NUL included, as far
// as the field holds it; a text of more than 49 characters keeps 49.
static void ReadDescription() {
  ScanDetail lead{};
  ScanFixed<kDescriptionLead>(In, nullptr, 0, nullptr, nullptr, &lead);
  const TextPosition textAt = CountedPosition();
  char line[78];
  int raw = 0;
  bool cut = false;
  if (ReadLine(In, line, sizeof line, &raw, &cut)) {
    std::memcpy(Desc, line, raw + 1 < int(sizeof Desc) ? raw + 1 : sizeof Desc);
    Desc[sizeof Desc - 1] = '\0';
    KillExtra(Desc);
    KillExtra(line);
    std::size_t length = std::strlen(line);
    if (textAt.line > State.keyword.line)
      Warn(State.keyword,
           "description has no text on its line, so the next line, \"%s\", is taken as its "
           "text",
           Shorten(line));
    else if (kDescriptionLead.text[lead.stop] == '=')
      Warn(State.keyword, "description has no \"=\": its text is \"%s\"", Shorten(line));
    WarnSemicolon(Desc, textAt, "description");
    if (cut) {
      Warn(Along(textAt, sizeof Desc - 1),
           "the description is longer than %zu characters: only its first %zu are kept, and "
           "the rest of the line behind character %zu is read as statements",
           sizeof line - 1, sizeof Desc - 1, sizeof line - 1);
      ExpectLeftovers(textAt.line);
    } else if (length > sizeof Desc - 1) {
      Warn(Along(textAt, sizeof Desc - 1),
           "the description \"%s\" is longer than %zu characters; only its first %zu are kept",
           Shorten(line), sizeof Desc - 1, sizeof Desc - 1);
    }
  } else {
    Warn(State.keyword, "description has no text: the script ends");
  }
  KillExtra(Desc);
  if (const TextPosition* earlier = GivenBefore())
    Warn(State.keyword,
         "description is given on line %lu and again on line %lu: the later text replaces the "
         "earlier",
         earlier->line, State.keyword.line);
}

ValueRange RangeOf(int slot) {
  switch (slot) {
    case kStartY1:
    case kStartY2:
    case kFlameY1:
    case kFlameY2:
    case kFlameY3:
      return {0, 51, "the rows of the picture"};
    case kEndY1:
    case kEndY2:
      return {0, 52, "an exit's y is the row below it on the picture"};
    case 28:
      return {0, 99, "minutes"};
    case 29:
      return {0, 59, "seconds"};
    default:
      if (slot < 8 || slot == 30 || slot == 31) return {0, 99, "a count"};
      return {0, 255, "a byte"};
  }
}

// A letter or digit, as keywords and tokens hold.
static bool IsTokenLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Warns about a value without a keyword (slot 36): left over from a
// statement told about before, the rest of a generate line, or a stray "=".
static void WarnUnclaimed(const char* token, const char* original, bool isToken, bool equals) {
  const TextPosition& at = State.keyword;
  bool leftover = at.line <= State.leftoverLine;
  if (isToken && token[0]) {
    if (!leftover) {
      // The first word, as written, and the keyword nearest to it.
      char word[kTokenSize];
      std::size_t length = std::strcspn(original, " ");
      std::memcpy(word, original, length);
      word[length] = '\0';
      // A word that runs on with underscores, where the reader will stop, is
      // named whole: "flame_1_len", not "flame".
      if (!original[length] && CountedPosition().offset == at.offset + length) {
        char rest[kTokenSize];
        const std::size_t ahead = PeekCounted(rest, sizeof rest - length);
        std::size_t taken = 0;
        if (ahead && rest[0] == '_')
          while (taken < ahead && (rest[taken] == '_' || IsTokenLetter(rest[taken]))) ++taken;
        std::memcpy(word + length, rest, taken);
        word[length + taken] = '\0';
      }
      const char* nearest = NearestKeyword(word);
      if (nearest)
        Warn(at, "\"%s\" is no keyword, so the statement has no effect; did you mean \"%s\"?",
             Shorten(word), nearest);
      else
        Warn(at, "\"%s\" is no keyword, so the statement has no effect", Shorten(word));
    }
    ExpectLeftovers(at.line);
  } else if (equals) {
    if (State.previous == kGenerate && State.previousLine == at.line) {
      Warn(at,
           "generate takes no value: what follows it has no effect, and the positions are "
           "picked all the same");
      ExpectLeftovers(at.line);
    } else if (!leftover) {
      Warn(at, "a value without a keyword has no effect");
      ExpectLeftovers(at.line);
    }
  }
}

// Warns about a statement that gives no number, so that 0 is added; `after`
// is where the scan stopped.
static void WarnNoNumber(int slot, const ScanDetail& met, const TextPosition& after) {
  const char* keyword = ScriptVal[slot];
  if (State.inLeftovers) {
    // Told about with the text it stands in.
  } else if (met.stop <= 1) {  // it stopped before the "="
    Warn(State.keyword, "%s has no \"=\" before its value: 0 is added", keyword);
  } else if (met.stopCharacter != EOF && after.line == State.keyword.line) {
    Warn(after, "the value of %s is no number: 0 is added", keyword);
    ExpectLeftovers(after.line);
  } else {
    Warn(State.keyword, "%s has no number behind its \"=\": 0 is added", keyword);
  }
}

// Warns about a 0 followed by "x" and hexadecimal digits, a number the reader
// does not read as one; true when it did.
static bool WarnHexadecimal(const char* keyword, const ScanDetail& met, const TextPosition& after) {
  if (met.number != 0 || (met.after != 'x' && met.after != 'X')) return false;
  // The "x" and at most eight digits, which an unsigned long holds everywhere.
  char rest[10];
  const std::size_t ahead = PeekCounted(rest, sizeof rest);
  std::size_t digits = 0;
  unsigned long value = 0;
  for (std::size_t i = 1; i < ahead; ++i, ++digits) {
    const char c = rest[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  if (!digits) return false;
  rest[1 + digits] = '\0';
  Warn(met.item,
       "hexadecimal is not read: %s = 0%s adds 0, and \"%s\" is read as the next statement; write "
       "%lu for 0%s",
       keyword, rest, rest, value, rest);
  ExpectLeftovers(after.line);
  return true;
}

// Warns about a number that runs into what no number holds, that does not fit
// in a byte or that is out of its slot's range; `added` is what was added.
static void WarnAboutNumber(int slot, const ScanDetail& met, BYTE added,
                            const TextPosition& after) {
  const char* keyword = ScriptVal[slot];
  const BYTE stored = BufI[kParams + slot];
  if (WarnHexadecimal(keyword, met, after)) return;
  if (met.after != EOF && !IsWhiteSpace(met.after) && met.after != ';' &&
      !(met.after == ',' && slot >= kIfPibIn1)) {  // the comma before a message
    Warn(after,
         "the number %ld of %s is followed by %s: %u is added, and what follows is read as the "
         "next statement",
         met.number, keyword, CharacterName(met.after), added);
    ExpectLeftovers(after.line);
  } else if (met.number < 0 || met.number > 255) {
    Warn(met.item, "%s = %ld does not fit in a byte (0 to 255) and wraps: %s holds %u", keyword,
         met.number, keyword, stored);
  } else if (ValueRange range = RangeOf(slot); met.number < range.low || met.number > range.high) {
    Warn(met.item, "%s = %ld is out of range (%d to %d, %s): %s holds %u", keyword, met.number,
         range.low, range.high, range.what, keyword, stored);
  }
}

// Reads the rating message behind an ifpibin statement's number into its field.
static void ReadRatingMessage(int slot) {
  char* message = PibIn[slot - kIfPibIn1];
  ScanFixed<kMessageLead>(In, nullptr, 0, nullptr);
  const TextPosition textAt = CountedPosition();
  bool cut = false;
  if (!ReadLine(In, message, kTextFieldSize, nullptr, &cut)) {
    KillExtra(message);
    return;
  }
  KillExtra(message);
  if (textAt.line > State.keyword.line)
    Warn(State.keyword,
         "%s has no message on its line, so the next line, \"%s\", is taken as its message",
         ScriptVal[slot], Shorten(message));
  WarnSemicolon(message, textAt, "rating message");
  if (cut) {
    Warn(Along(textAt, kTextFieldSize - 1),
         "the rating message is longer than %d characters: only its first %d are kept, and "
         "the rest of the line is read as statements",
         kTextFieldSize - 1, kTextFieldSize - 1);
    ExpectLeftovers(textAt.line);
  }
}

// Warns about a numeric keyword given `earlier` in the script too: the
// numbers add up, and a later rating message replaces the earlier.
static void WarnGivenAgain(int slot, const TextPosition& earlier, bool rating) {
  const char* keyword = ScriptVal[slot];
  const BYTE stored = BufI[kParams + slot];
  if (rating)
    Warn(State.keyword,
         "%s is given on line %lu and again on line %lu: the numbers add up to %u and the "
         "later message replaces the earlier",
         keyword, earlier.line, State.keyword.line, stored);
  else
    Warn(State.keyword,
         "%s is given on line %lu and again on line %lu: the values add up and %s holds %u",
         keyword, earlier.line, State.keyword.line, keyword, stored);
}

// A numeric statement: its number is added to its slot (modulo 256), an
// ifpibin's rating message read behind it, and what looks wrong warned about.
static void ReadNumber(int slot, const char* token, const char* original, bool isToken) {
  SWORD Val = 0;  // a statement without a number adds 0
  ScanDetail met{};
  const int got = ScanFixed<kNumberValue>(In, nullptr, 0, &Val, nullptr, &met);
  const auto added = static_cast<BYTE>(Val);
  BYTE& target = BufI[kParams + slot];
  target = static_cast<BYTE>(target + added);
  if (slot == kKeywordCount - 1) {
    WarnUnclaimed(token, original, isToken, met.stop > 1);  // behind the "="
    return;
  }
  const TextPosition after = CountedPosition();
  if (got < 1)
    WarnNoNumber(slot, met, after);
  else
    WarnAboutNumber(slot, met, added, after);
  if (slot == kFlame1Start || slot == kFlame2Start || slot == kFlame3Start) {
    const int flame = (slot - kFlame1Start) / 4;
    State.flameStart[flame] = static_cast<BYTE>(State.flameStart[flame] + added);
  }
  const TextPosition* earlier = GivenBefore();
  const bool rating = slot >= kIfPibIn1 && slot < kIfPibIn1 + 3;
  if (rating) ReadRatingMessage(slot);
  if (earlier) WarnGivenAgain(slot, *earlier, rating);
}

// Runs the statement of the first keyword the token holds; the empty keyword
// of the last slot claims every token that no other keyword does. False when
// the build stops.
static bool Dispatch(const char* token, const char* original, bool isToken, BYTE& Gen) {
  KeywordsFound found;
  FindKeywords(token, found);
  const int kind = found.kinds ? std::countr_zero(found.kinds) : kUnclaimed;
  const std::size_t at = found.kinds ? found.first[kind] : 0;
  State.keyword = Along(State.keyword, at);
  State.kind = kind;
  State.inLeftovers = State.keyword.line <= State.leftoverLine;
  // Only the first keyword in the dispatch order counts.
  if (const std::uint64_t others = found.kinds & (found.kinds - 1); others && !State.inLeftovers) {
    const int other = std::countr_zero(others);
    char shown[kTokenSize];
    std::size_t length = std::strlen(original);
    while (length > 0 && original[length - 1] == ' ') --length;
    std::memcpy(shown, original, length);
    shown[length] = '\0';
    Warn(State.keyword, "\"%s\" holds two keywords, %s and %s: only %s is read", Shorten(shown),
         KindName(kind), KindName(other), KindName(kind));
  }
  bool going = true;
  switch (kind) {
    case kLookBmp:
      going = ReadWordValue(Look, sizeof Look, "lookbmp file name");
      break;
    case kHardBmp:
      going = ReadWordValue(Hard, sizeof Hard, "hardbmp file name");
      break;
    case kAnimBmp:
      going = ReadWordValue(Wave, sizeof Wave, "animbmp file name");
      break;
    case kNextKeyword:
      going = ReadWordValue(Next, sizeof Next, "next script name");
      break;
    case kNameKeyword:
      going = ReadWordValue(Name, sizeof Name, "variable name");
      break;
    case kDescription:
      ReadDescription();
      break;
    case kGenerate:
      Gen = 1;
      if (!State.generateAt.line) State.generateAt = State.keyword;
      break;
    case kFlame1Direction:
      ParseFlame(&BufI[kParams + kFlame1Start]);
      break;
    case kFlame2Direction:
      ParseFlame(&BufI[kParams + kFlame2Start]);
      break;
    case kFlame3Direction:
      ParseFlame(&BufI[kParams + kFlame3Start]);
      break;
    case kStart1Direction:
      ParseLR(&BufI[kParams + kStartY1]);
      break;
    case kStart2Direction:
      ParseLR(&BufI[kParams + kStartY2]);
      break;
    default:
      ReadNumber(kind - kBuiltinCount, token, original, isToken);
      break;
  }
  State.previous = kind;
  State.previousLine = State.keyword.line;
  return going;
}

// Warnings that need the whole script: the flames' start bytes and what the
// picking replaces.
static void FinishScript(BYTE Gen) {
  for (int flame = 0; flame < 3; ++flame) {
    const TextPosition& direction = State.given[kFlame1Direction + flame];
    if (!State.flameDirected[flame]) continue;
    const int slot = kFlame1Start + 4 * flame;
    const BYTE stored = BufI[kParams + slot];
    const BYTE start = State.flameStart[flame];
    const TextPosition& startAt = State.given[kBuiltinCount + slot];
    if (start >= 64 && startAt.line)
      Warn(startAt,
           "flame%dstart %u is 64 or more, so it does not fit beside flame%ddirection %s: "
           "flame%dstart holds %u, which reads as %s with start %u",
           flame + 1, start, flame + 1, FlameWord(State.flameCode[flame]), flame + 1, stored,
           FlameWord(stored), stored & 63);
    else if (stored == 0)
      Warn(direction,
           "flame%ddirection %s with flame%dstart 0 leaves 0, which becomes the default 255: "
           "the flame points right with start 63; give flame%dstart 1 or more",
           flame + 1, FlameWord(State.flameCode[flame]), flame + 1, flame + 1);
  }
  if (!Gen) return;
  static const BYTE kPicked[] = {kStartX1, kStartY1, kEndX1,   kEndY1,   kStartX2,
                                 kStartY2, kEndX2,   kEndY2,   kFlameX1, kFlameY1,
                                 kFlameX2, kFlameY2, kFlameX3, kFlameY3};
  int given = 0;
  const TextPosition* first = nullptr;
  int firstSlot = 0;
  for (BYTE slot : kPicked) {
    const TextPosition& at = State.given[kBuiltinCount + slot];
    if (!at.line) continue;
    ++given;
    if (!first || at.offset < first->offset) {
      first = &at;
      firstSlot = slot;
    }
  }
  if (given)
    Warn(State.generateAt,
         "the positions picked for generate replace the %d position value%s this script gives "
         "(the first is %s on line %lu)%s",
         given, given == 1 ? "" : "s", ScriptVal[firstSlot], first->line,
         State.given[kStart1Direction].line || State.given[kStart2Direction].line
             ? "; the start directions it gives are kept"
             : "");
}

// The reader made no progress: report where it stands. `stalled` when the
// last passes read nothing at all.
static void ReportStuck(char (&String)[kTokenSize], bool stalled) {
  Print("Error parsing the script : We're stuck in a loop\r\n");
  Print("It's probably because you've entered illegal characters!\r\n");
  ScriptLocation where = InScript(CountedPosition());
  bool read = ReadLine(In, String, kTokenSize);
  auto first = static_cast<unsigned char>(String[0]);
  std::size_t length = std::strlen(String);
  if (length > 0) String[length - 1] = '\0';
  Print("Parser was trying to parse \"%s\"\r\n", String);
  if (!stalled)
    ReportAt(&where, Severity::kError,
             "the script takes more than %u passes (statements, comments and empty lines "
             "between them); the reader gives up here",
             kMaxPasses);
  else if (read && (first < 0x20 || first == 0x7F))
    // A control character does not show in that text (a NUL even ends it): name it.
    ReportAt(&where, Severity::kError, "the reader is stuck at the control character 0x%02X",
             first);
  else
    ReportAt(&where, Severity::kError,
             "the reader is stuck at %s: no statement can start with it (keywords hold letters "
             "and digits only)",
             CharacterName(read ? first : EOF));
}

static bool ReadCountedStatements(BYTE* generate) {
  char String[kTokenSize] = {};
  WORD Lines = 0;
  BYTE Gen = 0;
  *generate = 0;
  State = ReadState{};
  ForgetStatements();
  Print("Scanning script...\r\n");
  if (SkipByteOrderMark())
    Warn(CountedPosition(),
         "the script starts with a UTF-8 byte-order mark (the bytes EF BB BF, which some editors "
         "write first); it is skipped");
  unsigned long passEnd = 0;  // where the last pass left the script
  for (TextPosition runAt = CountedPosition();
       ScanFixed<kSeparators>(In, String, sizeof String, nullptr) != -1;
       runAt = CountedPosition()) {
    State.keyword = CountedPosition();
    bool isToken = false;
    if (const char* semicolon = std::strchr(String, ';')) {
      const TextPosition semicolonAt = Advance(runAt, String, semicolon);
      bool cut = false;
      bool read = ReadLine(In, String, 255, nullptr, &cut);
      if (read && State.keyword.line > semicolonAt.line) {
        KillExtra(String);
        Warn(semicolonAt,
             "the \";\" has nothing behind it on its line, so line %lu, \"%s\", is taken as its "
             "comment and has no effect",
             State.keyword.line, Shorten(String));
      }
      if (cut) {
        Warn(CountedPosition(),
             "the comment is longer than 254 characters: the rest of its line is read as "
             "statements");
        ExpectLeftovers(CountedPosition().line);
      }
      String[0] = '\0';
    } else {
      isToken = ScanFixed<kToken>(In, String, sizeof String, nullptr) != -1;
    }
    if (Lines++ == kMaxPasses) {
      ReportStuck(String, CountedPosition().offset == passEnd);
      return false;
    }
    // Keywords are matched in lower case; messages show the token as written.
    char original[kTokenSize];
    std::size_t length = 0;
    for (; String[length]; ++length) {
      original[length] = String[length];
      String[length] = static_cast<char>(String[length] | 0x20);
    }
    original[length] = '\0';
    if (!Dispatch(String, original, isToken, Gen)) return false;
    passEnd = CountedPosition().offset;
  }
  FinishScript(Gen);
  *generate = Gen;
  return true;
}

bool ReadStatements(BYTE* generate) {
  CountPosition(In);
  bool read = ReadCountedStatements(generate);
  // A script that fails to read would otherwise read as one that ends there.
  if (read && CountedReadError()) {
    ScriptLocation where = InScript(CountedPosition());
    ReportAt(&where, Severity::kError, "the script can't be read on from here: %s",
             std::strerror(CountedReadError()));
    read = false;
  }
  CountPosition(nullptr);
  return read;
}
