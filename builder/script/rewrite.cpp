// The script rewriter: the statements found as the reader finds them, the
// assigned ones edited in place, and the result read again to make sure it
// means what was asked and nothing else changed.
#include "script/rewrite.h"

#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/piblev.h"
#include "core/record.h"
#include "report/console.h"
#include "script/keywords.h"
#include "script/scan.h"
#include "script/script.h"
#include "script/script_patterns.h"

namespace {

constexpr std::size_t kNone = ~std::size_t{0};

// One pass of the reader over a script: its keyword's kind and where its
// parts stand (offsets into the script's bytes).
struct Statement {
  int kind;
  bool comment;       // a comment's pass
  std::size_t token;  // where its token starts
  std::size_t keyword;
  std::size_t end;                // behind the last character its reads took that is no white space
  std::size_t valueAt, valueEnd;  // the value as written; kNone when none was read
  std::size_t messageAt, messageEnd;  // an ifpibin's message; kNone when none was read
  bool equals;                        // its "=" was read
  bool cut;                           // its line read stopped before the line's end
  BYTE added;                         // what it adds to its byte
};

// What a script's statements leave each keyword with.
struct Effect {
  BYTE sum[kKinds];  // of numbers and direction codes
  int count[kKinds];
  const char* text[kKinds];  // of names, description and messages; null when none
  std::size_t textLength[kKinds];
};

// A script as the reader reads it: its statements and what they leave.
struct Reading {
  const char* bytes;
  std::size_t length;
  Statement statements[kMaxPasses + 1];
  int count;
  Effect effect;
};

// The script given and the script made, read alike.
Reading Given, Made;

// What an assignment comes to: the value as it will be written.
struct Planned {
  int kind;
  char value[kFileNameSize + 1];  // a number, word, text or direction word
  char message[kTextFieldSize];   // an ifpibin's new message
  bool hasMessage;
  BYTE added;  // a number's byte, a direction's code
};
Planned Plans[kKinds];
int PlanCount;

// The edits of the script given, in order: bytes [from, to) become `text`.
struct Edit {
  std::size_t from, to;
  const char* text;
  std::size_t length;
};
constexpr int kMaxEdits = 2 * (kMaxPasses + 1) + kKinds;
Edit Edits[kMaxEdits];
int EditCount;
// The texts of the edits and the added block.
char Pool[16384];
std::size_t PoolUsed;

RewriteResult* Result;
std::size_t NotesUsed;

__attribute__((format(PIBLEV_PRINTF, 1, 2))) bool Refuse(const char* format, ...) {
  va_list values;
  va_start(values, format);
  std::vsnprintf(Result->reason, sizeof Result->reason, format, values);
  va_end(values);
  return false;
}

__attribute__((format(PIBLEV_PRINTF, 1, 2))) void Note(const char* format, ...) {
  if (NotesUsed + 1 >= sizeof Result->notes) return;
  va_list values;
  va_start(values, format);
  const int wrote = std::vsnprintf(Result->notes + NotesUsed, sizeof Result->notes - NotesUsed - 1,
                                   format, values);
  va_end(values);
  if (wrote < 0) return;
  NotesUsed += static_cast<std::size_t>(wrote);
  if (NotesUsed > sizeof Result->notes - 2) NotesUsed = sizeof Result->notes - 2;
  Result->notes[NotesUsed++] = '\n';
  Result->notes[NotesUsed] = '\0';
}

// The kind of a numeric keyword's slot.
constexpr int SlotKind(int slot) { return kBuiltinCount + slot; }

bool IsText(int kind) {
  return kind <= kDescription || (kind >= SlotKind(kIfPibIn1) && kind < SlotKind(kIfPibIn1) + 3);
}
bool IsRating(int kind) { return kind >= SlotKind(kIfPibIn1) && kind < kUnclaimed; }
bool IsWord(int kind) { return kind <= kNameKeyword; }
bool IsDirection(int kind) { return kind >= kFlame1Direction && kind <= kStart2Direction; }
// The door, exit and flame positions, which the picking of generate sets.
bool IsPicked(int kind) {
  const int slot = kind - kBuiltinCount;
  if (slot < kStartX1 || slot > kFlameY3) return false;
  return slot <= kEndY2 || (slot - kFlameX1) % 4 < 2;
}
// Texts replace one another; numbers and codes add up.
bool Replaces(int kind) { return kind <= kDescription; }

// The line of the script that `at` stands on, from 1.
unsigned long LineAt(const Reading& r, std::size_t at) {
  unsigned long line = 1;
  for (std::size_t i = 0; i < at && i < r.length; ++i) line += r.bytes[i] == '\n';
  return line;
}

bool OneLine(const Reading& r, std::size_t from, std::size_t to) {
  return !std::memchr(r.bytes + from, '\n', to - from);
}

// The reads of the reader, over the bytes of a script.
class Reader {
 public:
  explicit Reader(const Reading& r) : s_(reinterpret_cast<const BYTE*>(r.bytes)), n_(r.length) {}
  std::size_t at = 0;
  std::size_t last = 0;  // behind the last character taken that is no white space

  bool Ended() const { return at >= n_; }
  int Peek() const { return at < n_ ? s_[at] : EOF; }
  void Take() {
    if (!IsWhiteSpace(s_[at])) last = at + 1;
    ++at;
  }
  // False at the end of the script.
  bool SkipWhiteSpace() {
    while (at < n_ && IsWhiteSpace(s_[at])) ++at;
    return at < n_;
  }
  bool Literal(BYTE c) {
    if (Peek() != c) return false;
    Take();
    return true;
  }
  // A line read with `limit`: [from, *to) taken, its text [from, *textEnd)
  // without the line break KillExtra removes. False at the end.
  bool Line(int limit, std::size_t* from, std::size_t* textEnd, bool* cut) {
    *cut = false;
    if (Ended()) return false;
    *from = at;
    int taken = 0;
    while (at < n_) {
      if (taken + 1 >= limit) {
        *cut = s_[at] != '\n' && s_[at] != '\r';
        break;
      }
      const BYTE c = s_[at];
      Take();
      ++taken;
      if (c == '\n') break;
    }
    std::size_t end = at;
    while (end - *from > 1 && (s_[end - 1] == '\n' || s_[end - 1] == '\r')) --end;
    *textEnd = end;
    return true;
  }
  // " =%d\t\n\r": the number's place and the byte it adds.
  void Number(Statement& st) {
    if (!SkipWhiteSpace() || !Literal('=')) return;
    st.equals = true;
    if (!SkipWhiteSpace()) return;
    const std::size_t from = at;
    if (Peek() == '-' || Peek() == '+') Take();
    if (Peek() < '0' || Peek() > '9') return;
    WORD magnitude = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      magnitude = static_cast<WORD>(magnitude * 10 + (Peek() - '0'));
      Take();
    }
    st.added = static_cast<BYTE>(s_[from] == '-' ? WORD(0u - magnitude) : magnitude);
    st.valueAt = from;
    st.valueEnd = at;
    SkipWhiteSpace();
  }
  // " =%s\t\n\r".
  void Word(Statement& st) {
    if (!SkipWhiteSpace() || !Literal('=')) return;
    st.equals = true;
    if (!SkipWhiteSpace()) return;
    st.valueAt = at;
    while (at < n_ && !IsWhiteSpace(s_[at])) Take();
    st.valueEnd = at;
    SkipWhiteSpace();
  }
  // " = \t", then a line read of 78.
  void Description(Statement& st) {
    if (SkipWhiteSpace() && Literal('=')) {
      st.equals = true;
      SkipWhiteSpace();
    }
    std::size_t from, end;
    if (Line(78, &from, &end, &st.cut)) {
      st.valueAt = from;
      st.valueEnd = end;
    }
  }
  // ", " and a line read of 50 behind an ifpibin's number.
  void Message(Statement& st) {
    if (Literal(',')) SkipWhiteSpace();
    std::size_t from, end;
    if (Line(kTextFieldSize, &from, &end, &st.cut)) {
      st.messageAt = from;
      st.messageEnd = end;
    }
  }
  // A direction line: a line read of 50; its value is what stands behind
  // the "=" and blanks, and its code that of the first word found.
  void Direction(Statement& st) {
    std::size_t from, end;
    if (!Line(50, &from, &end, &st.cut)) return;
    char line[50] = {};
    std::memcpy(line, s_ + from, at - from);
    for (char* c = line; *c; ++c) *c = static_cast<char>(*c | 0x20);
    const bool flame = st.kind <= kFlame3Direction;
    const DirectionWord* words = flame ? kFlameWords : kDoorWords;
    const int count = flame ? 4 : 2;
    for (int i = 0; i < count; ++i)
      if (std::strstr(line, words[i].word)) {
        st.added = words[i].code;
        break;
      }
    std::size_t v = from;
    while (v < end && (s_[v] == ' ' || s_[v] == '\t')) ++v;
    if (v < end && s_[v] == '=') {
      st.equals = true;
      ++v;
    }
    while (v < end && (s_[v] == ' ' || s_[v] == '\t')) ++v;
    while (end > v && (s_[end - 1] == ' ' || s_[end - 1] == '\t' || s_[end - 1] == '\r')) --end;
    st.valueAt = v;
    st.valueEnd = end;
  }

 private:
  const BYTE* s_;
  std::size_t n_;
};

// Reads a script's statements as the reader does, pass by pass; false
// (refused) where the reader would stop.
bool ReadScript(Reading& r) {
  const BYTE* s = reinterpret_cast<const BYTE*>(r.bytes);
  Reader in(r);
  r.count = 0;
  r.effect = Effect{};
  if (r.length >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) in.at = in.last = 3;
  const bool* separator = kSeparators.sets[0];
  const bool* tokenCharacter = kToken.sets[0];
  for (int passes = 0;; ++passes) {
    const std::size_t passStart = in.at;
    if (in.Ended()) break;
    const std::size_t run = in.at;
    while (!in.Ended() && separator[s[in.at]]) ++in.at;
    const std::size_t runLength = in.at - run;
    if (!in.SkipWhiteSpace() && runLength == 0) break;
    Statement& st = r.statements[r.count];
    st = Statement{kUnclaimed, false, in.at, in.at, in.at, kNone,
                   kNone,      kNone, kNone, false, false, 0};
    char token[kTokenSize] = {};
    // The token buffer holds the first 255 characters of a run.
    const std::size_t held = runLength < kTokenSize - 1 ? runLength : kTokenSize - 1;
    if (std::memchr(s + run, ';', held)) {
      st.comment = true;
      std::size_t from, end;
      bool cut;
      in.Line(255, &from, &end, &cut);
    } else if (!in.Ended()) {
      std::size_t length = 0;
      while (!in.Ended() && tokenCharacter[s[in.at]]) {
        if (length < kTokenSize - 1)
          token[length++] = static_cast<char>(s[in.at] | 0x20);  // keywords in lower case
        in.Take();
      }
      in.SkipWhiteSpace();
    }
    if (passes == kMaxPasses)
      return Refuse(
          "piblev gives up reading the script on line %lu: it takes more than %u passes "
          "(statements, comments and empty lines between them)",
          LineAt(r, in.at), kMaxPasses);
    KeywordsFound found;
    FindKeywords(token, found);
    st.kind = found.kinds ? std::countr_zero(found.kinds) : kUnclaimed;
    if (found.kinds) st.keyword = st.token + found.first[st.kind];
    const int kind = st.kind;
    if (IsWord(kind))
      in.Word(st);
    else if (kind == kDescription)
      in.Description(st);
    else if (IsDirection(kind))
      in.Direction(st);
    else if (kind != kGenerate) {
      in.Number(st);
      if (IsRating(kind)) in.Message(st);
    }
    st.end = in.last > st.token ? in.last : st.token;
    if (in.at == passStart)
      return Refuse(
          "piblev can't read the script on from line %lu: no statement can start with \"%c\" "
          "(keywords hold letters and digits only)",
          LineAt(r, in.at), s[in.at] >= 0x20 && s[in.at] < 0x7F ? s[in.at] : '?');
    // What the statement leaves its keyword with.
    Effect& e = r.effect;
    ++e.count[kind];
    e.sum[kind] = static_cast<BYTE>(e.sum[kind] + st.added);
    const std::size_t textAt = IsRating(kind) ? st.messageAt : st.valueAt;
    const std::size_t textEnd = IsRating(kind) ? st.messageEnd : st.valueEnd;
    if (IsText(kind) && textAt != kNone) {
      e.text[kind] = r.bytes + textAt;
      e.textLength[kind] = textEnd - textAt;
    }
    ++r.count;
  }
  return true;
}

// Reads a value as a number of the reader's range for `slot`.
bool ReadNumberValue(const char* keyword, const char* value, int slot, int* number) {
  int n = 0;
  int digits = 0;
  for (const char* c = value; *c; ++c) {
    if (*c < '0' || *c > '9')
      return Refuse("%s = %s: the value must be a number of digits 0 to 9", keyword, value);
    if (n < 100000) n = n * 10 + (*c - '0');
    ++digits;
  }
  if (!digits) return Refuse("%s has no value", keyword);
  const ValueRange range = RangeOf(slot);
  if (n < range.low || n > range.high)
    return Refuse("%s = %s is out of range (%d to %d, %s)", keyword, value, range.low, range.high,
                  range.what);
  *number = n;
  return true;
}

// Checks a text the reader reads as a whole line.
bool CheckLineText(const char* keyword, const char* text, const char* what) {
  const std::size_t length = std::strlen(text);
  if (!length)
    return Refuse("%s has no %s: piblev would take the next line of the script as one", keyword,
                  what);
  if (length > kTextFieldSize - 1u)
    return Refuse("the %s of %s is %zu bytes long, more than the %d piblev keeps", what, keyword,
                  length, kTextFieldSize - 1);
  if (IsWhiteSpace(static_cast<unsigned char>(text[0])))
    return Refuse("the %s of %s starts with white space, which piblev skips", what, keyword);
  for (const char* c = text; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
      return Refuse("the %s of %s holds the control character 0x%02X, which a line can't hold",
                    what, keyword, static_cast<unsigned char>(*c));
  if (std::strchr(text, ';'))
    Note("the %s of %s holds a \";\", which piblev reads as text but warns about", what, keyword);
  return true;
}

// Checks an assignment and plans what it writes.
bool Plan(const Assignment& a) {
  char keyword[kTokenSize];
  std::size_t length = 0;
  for (const char* c = a.keyword; *c && length + 1 < sizeof keyword; ++c)
    keyword[length++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  keyword[length] = '\0';
  const char* value = a.value ? a.value : "";
  const int kind = length ? KindOf(keyword) : -1;
  if (kind < 0) {
    if (const char* nearest = NearestKeyword(keyword))
      return Refuse("\"%s\" is no keyword; did you mean \"%s\"?", a.keyword, nearest);
    return Refuse("\"%s\" is no keyword", a.keyword);
  }
  if (kind == kGenerate)
    return Refuse("generate takes no value: positions set here are kept when generate is dropped");
  for (int i = 0; i < PlanCount; ++i)
    if (Plans[i].kind == kind) return Refuse("%s is given twice", keyword);
  Planned& p = Plans[PlanCount];
  p = Planned{kind, {}, {}, false, 0};
  if (IsWord(kind)) {
    const std::size_t size = kind == kAnimBmp       ? kWaveSize
                             : kind == kNameKeyword ? kNameSize
                                                    : kFileNameSize;
    const std::size_t n = std::strlen(value);
    if (!n) return Refuse("%s has no value", keyword);
    if (n > size - 1)
      return Refuse("%s = %s is %zu bytes long, more than the %zu piblev takes", keyword, value, n,
                    size - 1);
    for (const char* c = value; *c; ++c) {
      const auto b = static_cast<unsigned char>(*c);
      if (IsWhiteSpace(b)) return Refuse("%s = %s: a name can't hold white space", keyword, value);
      if (b < 0x20 || b == 0x7F)
        return Refuse("%s: a name can't hold the control character 0x%02X", keyword, b);
      if (b == ';')
        return Refuse("%s = %s: a name can't hold a \";\", which piblev warns about", keyword,
                      value);
    }
    std::memcpy(p.value, value, n + 1);
  } else if (kind == kDescription) {
    if (!CheckLineText(keyword, value, "text")) return false;
    std::snprintf(p.value, sizeof p.value, "%s", value);
  } else if (IsDirection(kind)) {
    const bool flame = kind <= kFlame3Direction;
    const DirectionWord* words = flame ? kFlameWords : kDoorWords;
    const int count = flame ? 4 : 2;
    for (int i = 0; i < count; ++i) {
      bool same = std::strlen(value) == std::strlen(words[i].word);
      for (std::size_t c = 0; same && value[c]; ++c)
        same = std::tolower(static_cast<unsigned char>(value[c])) == words[i].word[c];
      if (same) {
        std::snprintf(p.value, sizeof p.value, "%s", words[i].word);
        p.added = words[i].code;
      }
    }
    if (!p.value[0])
      return Refuse("%s = %s: the direction must be %s", keyword, value,
                    flame ? "up, down, left or right" : "left or right");
  } else {
    const int slot = kind - kBuiltinCount;
    char number[16] = {};
    const char* message = nullptr;
    if (IsRating(kind)) {
      // "20", "20, message" or "20 message", as the reader takes them.
      std::size_t digits = std::strspn(value, "0123456789");
      if (value[digits] == ',' || value[digits] == ' ') {
        message = value + digits + 1;
        while (*message == ' ') ++message;
      } else if (value[digits]) {
        return Refuse("%s = %s: the value must be a number, and behind a comma the message",
                      keyword, value);
      }
      if (digits >= sizeof number) digits = sizeof number - 1;
      std::memcpy(number, value, digits);
    } else {
      std::snprintf(number, sizeof number, "%s", value);
      if (std::strlen(value) >= sizeof number)
        return Refuse("%s = %s: the value must be a number from 0 to 255", keyword, value);
    }
    int n = 0;
    if (!ReadNumberValue(keyword, number, slot, &n)) return false;
    std::snprintf(p.value, sizeof p.value, "%d", n);
    p.added = static_cast<BYTE>(n);
    if (message) {
      if (!CheckLineText(keyword, message, "message")) return false;
      std::snprintf(p.message, sizeof p.message, "%s", message);
      p.hasMessage = true;
    }
  }
  ++PlanCount;
  return true;
}

const Planned* PlanOf(int kind) {
  for (int i = 0; i < PlanCount; ++i)
    if (Plans[i].kind == kind) return &Plans[i];
  return nullptr;
}

// A flame's start shares its byte with the direction's code: with a
// direction it must stay below 64.
bool CheckFlameStarts() {
  for (int flame = 0; flame < 3; ++flame) {
    const int start = SlotKind(kFlame1Start + 4 * flame);
    const int direction = kFlame1Direction + flame;
    const Planned* startPlan = PlanOf(start);
    const Planned* directionPlan = PlanOf(direction);
    if (!startPlan && !directionPlan) continue;
    const bool directed = directionPlan || Given.effect.count[direction] > 0;
    const int value = startPlan ? startPlan->added : Given.effect.sum[start];
    if (directed && value >= 64)
      return Refuse(
          "flame%dstart %d is 64 or more, so it does not fit beside flame%ddirection (0 to 63)",
          flame + 1, value, flame + 1);
  }
  return true;
}

char* Keep(const char* text, std::size_t length) {
  if (PoolUsed + length + 1 > sizeof Pool) return nullptr;
  char* kept = Pool + PoolUsed;
  std::memcpy(kept, text, length);
  kept[length] = '\0';
  PoolUsed += length + 1;
  return kept;
}

bool AddEdit(std::size_t from, std::size_t to, const char* text, std::size_t length) {
  if (EditCount == kMaxEdits || (length && !text))
    return Refuse("the script has more statements to change than the rewriter holds");
  Edits[EditCount++] = Edit{from, to, text, length};
  return true;
}

// Takes out a statement [from, to) with the blanks behind it; a line left
// empty goes whole, a statement at the end of a line takes the blanks
// before it along.
bool Remove(std::size_t from, std::size_t to) {
  const char* s = Given.bytes;
  const std::size_t n = Given.length;
  while (to < n && (s[to] == ' ' || s[to] == '\t')) ++to;
  std::size_t before = from;
  while (before > 0 && (s[before - 1] == ' ' || s[before - 1] == '\t')) --before;
  const bool lineStart = before == 0 || s[before - 1] == '\n';
  std::size_t lineEnd = to;
  if (lineEnd < n && s[lineEnd] == '\r' && lineEnd + 1 < n && s[lineEnd + 1] == '\n') ++lineEnd;
  const bool atLineEnd = lineEnd == n || s[lineEnd] == '\n';
  if (lineStart && atLineEnd) return AddEdit(before, lineEnd < n ? lineEnd + 1 : n, nullptr, 0);
  if (atLineEnd) return AddEdit(before, to, nullptr, 0);
  return AddEdit(from, to, nullptr, 0);
}

// "keyword = value" (", message" for an ifpibin) into the pool.
char* Canonical(const Planned& p, const char* message, std::size_t messageLength,
                std::size_t* length) {
  char line[256];
  int n = std::snprintf(line, sizeof line, "%s = %s", KindName(p.kind), p.value);
  if (IsRating(p.kind))
    n += std::snprintf(line + n, sizeof line - n, ", %.*s", static_cast<int>(messageLength),
                       message);
  *length = static_cast<std::size_t>(n);
  return Keep(line, *length);
}

// A list of line numbers: "3", "3 and 9", "3, 9 and 12".
const char* Lines(const int* which, int count) {
  static char text[256];
  std::size_t used = 0;
  text[0] = '\0';
  for (int i = 0; i < count && used + 32 < sizeof text; ++i)
    used +=
        static_cast<std::size_t>(std::snprintf(text + used, sizeof text - used, "%s%lu",
                                               i == 0           ? ""
                                               : i + 1 == count ? " and "
                                                                : ", ",
                                               LineAt(Given, Given.statements[which[i]].keyword)));
  return text;
}

// The edits that give a planned keyword its value in the statements that
// stand in the script.
bool EditStatements(const Planned& p) {
  static int found[kMaxPasses + 1];
  int count = 0;
  for (int i = 0; i < Given.count; ++i)
    if (Given.statements[i].kind == p.kind) found[count++] = i;
  if (!count) return true;
  const char* keyword = KindName(p.kind);
  // The statement that takes effect keeps its place: the last of texts that
  // replace one another, the first of values that add up.
  const int kept = Replaces(p.kind) ? count - 1 : 0;
  const Statement& st = Given.statements[found[kept]];
  // An ifpibin keeps the message that takes effect, the last one's.
  const char* message = p.message;
  std::size_t messageLength = std::strlen(p.message);
  if (IsRating(p.kind) && !p.hasMessage) {
    message = Given.effect.text[p.kind];
    messageLength = Given.effect.textLength[p.kind];
    if (!message)
      return Refuse(
          "%s on line %lu has no message, and one must be given: piblev would take the next "
          "line of the script as it",
          keyword, LineAt(Given, st.keyword));
  }
  const unsigned long line = LineAt(Given, st.keyword);
  const bool messageInPlace =
      !IsRating(p.kind) ||
      (st.messageAt != kNone && OneLine(Given, st.keyword, st.messageAt) &&
       !std::memchr(Given.bytes + st.messageAt, '\n', st.messageEnd - st.messageAt));
  const bool inPlace =
      st.equals && st.valueAt != kNone && OneLine(Given, st.keyword, st.valueEnd) && messageInPlace;
  if (st.cut)
    return Refuse(
        "the line of %s on line %lu is longer than piblev reads, and the rest of it is read as "
        "statements: shorten it first",
        keyword, line);
  if (inPlace) {
    std::size_t length = std::strlen(p.value);
    if (!AddEdit(st.valueAt, st.valueEnd, Keep(p.value, length), length)) return false;
    if (IsRating(p.kind) &&
        (st.messageEnd - st.messageAt != messageLength ||
         std::memcmp(Given.bytes + st.messageAt, message, messageLength) != 0) &&
        !AddEdit(st.messageAt, st.messageEnd, Keep(message, messageLength), messageLength))
      return false;
  } else {
    std::size_t length = 0;
    const char* text = Canonical(p, message, messageLength, &length);
    if (!AddEdit(st.token, st.end, text, length)) return false;
    Note(
        "%s on line %lu is not written as \"%s = value\" on one line: the statement is written "
        "anew",
        keyword, line, keyword);
  }
  for (int i = 0; i < count; ++i)
    if (i != kept) {
      const Statement& other = Given.statements[found[i]];
      if (other.cut)
        return Refuse(
            "the line of %s on line %lu is longer than piblev reads, and the rest of it is read "
            "as statements: shorten it first",
            keyword, LineAt(Given, other.keyword));
      if (!Remove(other.token, other.end)) return false;
    }
  if (count > 1) {
    if (Replaces(p.kind))
      Note(
          "%s is given on lines %s, and each replaces the one before: the last, on line %lu, "
          "takes the value and the others are removed",
          keyword, Lines(found, count), line);
    else
      Note(
          "%s is given on lines %s, whose values add up: they are merged into line %lu and the "
          "others are removed",
          keyword, Lines(found, count), line);
  }
  return true;
}

// The edits that take the generate statements out, with what stands behind
// them on their line and has no effect ("generate = yes").
bool DropGenerate() {
  for (int i = 0; i < Given.count; ++i) {
    const Statement& st = Given.statements[i];
    if (st.kind != kGenerate) continue;
    std::size_t end = st.end;
    while (i + 1 < Given.count && Given.statements[i + 1].kind == kUnclaimed &&
           !Given.statements[i + 1].comment &&
           OneLine(Given, st.keyword, Given.statements[i + 1].end))
      end = Given.statements[++i].end;
    if (!Remove(st.token, end)) return false;
    Note("generate on line %lu is removed: the positions are taken from the script",
         LineAt(Given, st.keyword));
  }
  return true;
}

// The line end the script uses: CR LF when its first line ends so.
const char* LineEnding() {
  const char* lf = static_cast<const char*>(std::memchr(Given.bytes, '\n', Given.length));
  return lf && lf > Given.bytes && lf[-1] == '\r' ? "\r\n" : "\n";
}

// The keywords the script lacks, in one block at its end.
bool AddMissing() {
  const char* eol = LineEnding();
  char block[4096];
  std::size_t used = 0;
  char names[512];
  std::size_t named = 0;
  int added = 0;
  for (int i = 0; i < PlanCount; ++i) {
    const Planned& p = Plans[i];
    if (Given.effect.count[p.kind]) continue;
    if (IsRating(p.kind) && !p.hasMessage) {
      Result->valueRefused = true;
      return Refuse(
          "%s is not in the script, so its message must be given too (\"%s = %s, message\")",
          KindName(p.kind), KindName(p.kind), p.value);
    }
    if (!added)
      used += static_cast<std::size_t>(
          std::snprintf(block + used, sizeof block - used,
                        "%s; The following values have been set by the Pibbler Level creator%s",
                        Given.length ? eol : "", eol));
    std::size_t length = 0;
    const char* line = Canonical(p, p.message, std::strlen(p.message), &length);
    if (!line) return Refuse("the values to add take more room than the rewriter holds");
    used += static_cast<std::size_t>(
        std::snprintf(block + used, sizeof block - used, "%s%s", line, eol));
    named += static_cast<std::size_t>(std::snprintf(names + named, sizeof names - named, "%s%s",
                                                    added ? ", " : "", KindName(p.kind)));
    if (used >= sizeof block || named >= sizeof names)
      return Refuse("the values to add take more room than the rewriter holds");
    ++added;
  }
  if (!added) return true;
  Note("%s %s not in the script: added at its end", names, added == 1 ? "is" : "are");
  return AddEdit(Given.length, Given.length, Keep(block, used), used);
}

// The edits applied to the script given, into `out`.
bool Apply(char* out, std::size_t outSize) {
  // In order of place; an edit at the end goes last.
  for (int i = 1; i < EditCount; ++i)
    for (int j = i; j > 0 && Edits[j].from < Edits[j - 1].from; --j) {
      const Edit e = Edits[j];
      Edits[j] = Edits[j - 1];
      Edits[j - 1] = e;
    }
  std::size_t at = 0, made = 0;
  auto put = [&](const char* bytes, std::size_t length) {
    if (made + length > outSize) return false;
    if (length == 0) return true;  // a removal brings no bytes
    std::memcpy(out + made, bytes, length);
    made += length;
    return true;
  };
  bool fits = true;
  for (int i = 0; i < EditCount && fits; ++i) {
    const Edit& e = Edits[i];
    // Blanks two removals both take go with the first.
    const std::size_t from = e.from < at ? at : e.from;
    if (from > e.to) return Refuse("two changes of the script overlap");
    fits = put(Given.bytes + at, from - at) && put(e.text, e.length);
    at = e.to;
  }
  fits = fits && put(Given.bytes + at, Given.length - at);
  if (!fits) return Refuse("the new script does not fit in the %zu bytes given for it", outSize);
  Result->length = made;
  return true;
}

bool SameText(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
  return aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0);
}

// The new script read again: each keyword set has its value in one
// statement, and every other keyword what it had.
bool Confirm(const RewriteOptions& options) {
  if (!ReadScript(Made)) {
    char why[sizeof Result->reason];
    std::memcpy(why, Result->reason, sizeof why);
    return Refuse("the new script would not read: %s", why);
  }
  const Effect& was = Given.effect;
  const Effect& now = Made.effect;
  for (int kind = 0; kind < kUnclaimed; ++kind) {
    const Planned* p = PlanOf(kind);
    BYTE sum = was.sum[kind];
    int count = was.count[kind];
    const char* text = was.text[kind];
    std::size_t textLength = was.textLength[kind];
    if (p) {
      sum = p->added;
      count = 1;
      if (!IsRating(kind) || p->hasMessage) {
        text = IsRating(kind) ? p->message : p->value;
        textLength = std::strlen(text);
      }
    }
    if (kind == kGenerate && options.dropGenerate) count = 0;
    const bool textSame =
        !IsText(kind) ||
        (text ? now.text[kind] && SameText(text, textLength, now.text[kind], now.textLength[kind])
              : !now.text[kind]);
    if (sum != now.sum[kind] || count != now.count[kind] || !textSame)
      return Refuse(
          "the script can't be rewritten so that piblev reads %s as asked: the statements "
          "around it read on into one another; set it by hand",
          KindName(kind));
  }
  return true;
}

}  // namespace

std::size_t RewriteRoom(std::size_t length, const Assignment* assignments, std::size_t count) {
  std::size_t room = length + 128;
  for (std::size_t i = 0; i < count; ++i)
    room += std::strlen(assignments[i].keyword) +
            (assignments[i].value ? std::strlen(assignments[i].value) : 0) + 16 + kTextFieldSize;
  return room;
}

bool RewriteScript(const char* script, std::size_t length, const Assignment* assignments,
                   std::size_t count, const RewriteOptions& options, char* out, std::size_t outSize,
                   RewriteResult* result) {
  Result = result;
  result->length = 0;
  result->notes[0] = result->reason[0] = '\0';
  result->valueRefused = false;
  NotesUsed = 0;
  PlanCount = 0;
  EditCount = 0;
  PoolUsed = 0;
  Given.bytes = script;
  Given.length = length;
  if (!ReadScript(Given)) return false;
  result->valueRefused = true;
  if (count > static_cast<std::size_t>(kKinds)) return Refuse("too many values are given");
  for (std::size_t i = 0; i < count; ++i)
    if (!Plan(assignments[i])) return false;
  if (!CheckFlameStarts()) return false;
  result->valueRefused = false;
  for (int i = 0; i < PlanCount; ++i)
    if (!EditStatements(Plans[i])) return false;
  if (options.dropGenerate && !DropGenerate()) return false;
  if (!AddMissing()) return false;
  if (!Apply(out, outSize)) return false;
  Made.bytes = out;
  Made.length = result->length;
  if (!Confirm(options)) {
    result->length = 0;
    return false;
  }
  if (!options.dropGenerate && Given.effect.count[kGenerate]) {
    bool positions = false;
    for (int i = 0; i < PlanCount; ++i) positions = positions || IsPicked(Plans[i].kind);
    for (int i = 0; positions && i < Given.count; ++i)
      if (Given.statements[i].kind == kGenerate) {
        Note(
            "the script holds generate (line %lu), so piblev picks the positions again in "
            "place of those set here, unless generate is dropped",
            LineAt(Given, Given.statements[i].keyword));
        break;
      }
  }
  return true;
}
