// Planning script statements that give a text or name field its exact bytes.
#include "scriptgen.h"

#include "output/tifile.h"
#include "script/scan.h"

namespace {

// Filler for the bytes a later, shorter write covers again.
constexpr char kFiller = '_';

// Bytes past `visible` come from the field itself, and each zero among them becomes filler: the
// text has to reach further along the field, and a shorter write played later puts that zero back.
std::string Prefix(const BYTE* field, int length, const std::string& visible) {
  std::string prefix;
  for (int i = 0; i < length; ++i) {
    if (i < static_cast<int>(visible.size()))
      prefix += visible[i];
    else
      prefix += field[i] ? static_cast<char>(field[i]) : kFiller;
  }
  return prefix;
}

int ZerosFrom(const BYTE* field, int size, int at) {
  int n = 0;
  while (at + n < size && field[at + n] == 0) ++n;
  return n;
}

int RunFrom(const BYTE* field, int size, int at) {
  int n = 0;
  while (at + n < size && field[at + n] != 0) ++n;
  return n;
}

// False when `at` equals `size`, as for a text that fills its field.
bool AnyFrom(const BYTE* field, int size, int at) {
  for (int i = at; i < size; ++i)
    if (field[i]) return true;
  return false;
}

// A line read stops at LF, and the reader removes CR and LF at a text's end.
bool LineSafe(const std::string& text) {
  // `text` must not be empty, since back() reads its last byte; the caller always appends a run of
  // at least one byte.
  return text.find('\n') == std::string::npos && text.back() != '\r';
}

}  // namespace

// An unaltered text gets a chain of writes that also restores the bytes behind it; an altered one
// gets a single write at most, and each loss leaves a note.
FieldPlan PlanTextField(const BYTE* field) {
  constexpr int kSize = kTextFieldSize;
  FieldPlan plan;
  int k = 0;
  while (k < kSize && field[k]) ++k;
  std::string visible(reinterpret_cast<const char*>(field), k);
  bool changed = false;
  // The reader skips white space before a text, so no text begins with it.
  std::size_t lead = 0;
  while (lead < visible.size() && IsWhiteSpace(static_cast<unsigned char>(visible[lead]))) ++lead;
  if (lead) {
    plan.notes.push_back("leading blanks can't be written; left out");
    visible.erase(0, lead);
    changed = true;
  }
  if (std::size_t lf = visible.find('\n'); lf != std::string::npos) {
    plan.notes.push_back("a line break inside the text can't be written; cut there");
    visible.resize(lf);
    changed = true;
  }
  // Runs after the cut at LF, which can expose a CR: "AB\r\nCD" becomes "AB\r" and then "AB". Each
  // CR removed adds its own note.
  while (!visible.empty() && visible.back() == '\r') {
    plan.notes.push_back("a carriage return at the end of the text can't be written; left out");
    visible.pop_back();
    changed = true;
  }
  // Searches from `k`, where the text ended in the field, not from the length of the shortened
  // `visible`.
  bool tail = AnyFrom(field, kSize, k);
  if (visible.empty() || changed) {
    if (tail) plan.notes.push_back("the bytes behind the text can't be written with it; left out");
    if (!visible.empty()) plan.writes.push_back({visible, "\n"});
    return plan;
  }
  // Build the writes from the visible text outwards; the script gives them
  // in the opposite order, longest first.
  std::vector<FieldWrite> outwards{{visible, "\n"}};
  int pos = k;
  for (;;) {
    int gap = ZerosFrom(field, kSize, pos);
    // Only zeros remain up to the field's end, so the writes gathered so far are enough. Past this
    // point the gap is at least 1 and a nonzero byte follows it.
    if (pos + gap >= kSize) break;
    auto dropRest = [&](int from, const char* why) {
      plan.notes.push_back(std::string("the bytes from field offset ") + std::to_string(from) +
                           " on can't be written (" + why + "); left out");
    };
    if (gap == 1) {
      dropRest(pos + 1, "a single zero between two texts");
      break;
    }
    // Each write leaves two zeros (LF) or three (CR LF) behind its text.
    bool stop = false;
    // Splits the gap into threes and twos. An odd rest takes 3 and leaves an even one, so with a
    // gap of 2 or more `left` ends at exactly 0. For "AB", five zeros, "CD", the writes gathered
    // are "AB" with CR LF, "AB___" with LF and "AB_____CD". Played in reverse, "AB___" clears
    // offsets 5 and 6, then "AB" clears 2 to 4.
    for (int left = gap; left > 0;) {
      int zeros = left % 2 ? 3 : 2;
      outwards.back().ending = zeros == 3 ? "\r\n" : "\n";
      left -= zeros;
      pos += zeros;
      if (left > 0) outwards.push_back({Prefix(field, pos, visible), "\n"});
    }
    int run = RunFrom(field, kSize, pos);
    // A run up to the last byte leaves no room for the zeros that follow a write. The shorter
    // writes already gathered are kept.
    if (pos + run >= kSize) {
      dropRest(pos, "it reaches the field's last byte");
      stop = true;
    } else {
      std::string text = Prefix(field, pos, visible) +
                         std::string(reinterpret_cast<const char*>(field) + pos, run);
      if (!LineSafe(text)) {
        dropRest(pos, "a line break in it or a carriage return at its end");
        stop = true;
      } else {
        outwards.push_back({text, "\n"});
        pos += run;
      }
    }
    if (stop) break;
  }
  plan.writes.assign(outwards.rbegin(), outwards.rend());
  return plan;
}

FieldPlan PlanName(const BYTE* name) {
  constexpr int kSize = kNameFieldSize;
  FieldPlan plan;
  int k = 0;
  while (k < kSize && name[k]) ++k;
  std::string visible(reinterpret_cast<const char*>(name), k);
  auto isWord = [](const std::string& text) {
    for (unsigned char c : text)
      if (IsWhiteSpace(c)) return false;
    return true;
  };
  // isWord() is true for an empty string, so emptiness is tested apart. A name that begins with a
  // blank is cut to nothing and gets no write.
  if (visible.empty() || !isWord(visible)) {
    if (!visible.empty()) {
      plan.notes.push_back("a name with blanks in it can't be written; cut at the first blank");
      std::size_t cut = 0;
      while (cut < visible.size() && !IsWhiteSpace(static_cast<unsigned char>(visible[cut]))) ++cut;
      visible.resize(cut);
    }
    if (AnyFrom(name, kSize, k))
      plan.notes.push_back("the bytes behind the name can't be written with it; left out");
    if (!visible.empty()) plan.writes.push_back({visible, "\n"});
    return plan;
  }
  // Same scheme as for text, but with one zero per write a gap of 1 needs no extra write. "AB",
  // three zeros, "CD" gives "AB", "AB_", "AB__" and "AB___CD"; in reverse, the three shorter ones
  // clear offsets 4, 3 and 2.
  std::vector<FieldWrite> outwards{{visible, "\n"}};
  int pos = k;
  for (;;) {
    int gap = ZerosFrom(name, kSize, pos);
    if (pos + gap >= kSize) break;
    // Each name ends with one zero; longer ones laid down earlier give the rest.
    for (int i = 1; i < gap; ++i) outwards.push_back({Prefix(name, pos + i, visible), "\n"});
    pos += gap;
    int run = RunFrom(name, kSize, pos);
    std::string text =
        Prefix(name, pos, visible) + std::string(reinterpret_cast<const char*>(name) + pos, run);
    // Earlier runs have passed this test already, so a blank found here lies in the run just
    // added.
    if (!isWord(text)) {
      plan.notes.push_back("the name bytes from offset " + std::to_string(pos) +
                           " on hold blanks and can't be written; left out");
      break;
    }
    outwards.push_back({text, "\n"});
    pos += run;
  }
  plan.writes.assign(outwards.rbegin(), outwards.rend());
  return plan;
}
