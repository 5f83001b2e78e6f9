// Pattern reads and line reads on a script stream.
#include "scan.h"

#include <cstring>

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The stream whose place is counted, and the place. Only characters taken
// count: one that is read and put back is not counted at all.
static std::FILE* Counted;
static TextPosition Here{0, 1, 1};

void CountPosition(std::FILE* stream) {
  Counted = stream;
  Here = {0, 1, 1};
}

TextPosition CountedPosition() { return Here; }

// Moves `at` over the character `c` taken. Loops keep the place in a local
// and store it once (Keep), which keeps the counting out of their way.
static inline void Take(TextPosition& at, int c) {
  ++at.offset;
  if (c == '\n') {
    ++at.line;
    at.column = 1;
  } else {
    ++at.column;
  }
}

static inline void Keep(std::FILE* stream, const TextPosition& at) {
  if (stream == Counted) Here = at;
}

// Skips white space; returns the first other character (left unread) or EOF.
static int SkipWhiteSpace(std::FILE* stream) {
  TextPosition at = Here;
  int c;
  while ((c = std::getc(stream)) != EOF && IsWhiteSpace(c)) Take(at, c);
  if (c != EOF) std::ungetc(c, stream);
  Keep(stream, at);
  return c;
}

// Parses the set of "%[...]" starting behind the '['; returns the format
// position behind the closing ']'.
static const char* ParseSet(const char* format, bool (&members)[256]) {
  std::memset(members, 0, sizeof members);
  const char* p = format;
  while (*p && *p != ']') {
    unsigned char first = static_cast<unsigned char>(*p);
    if (p[1] == '-' && p[2] && p[2] != ']') {
      unsigned char last = static_cast<unsigned char>(p[2]);
      for (unsigned c = first; c <= last; ++c) members[c] = true;
      p += 3;
    } else {
      members[first] = true;
      ++p;
    }
  }
  return *p ? p + 1 : p;
}

// Reads the longest run of characters accepted by `accept` into `text`.
// Returns the run's length, or -1 when the input has already ended.
template <typename Accept>
static long ReadRun(std::FILE* stream, char* text, std::size_t textSize, Accept accept,
                    int* after) {
  int c = std::getc(stream);
  if (c == EOF) return -1;
  TextPosition at = Here;
  long length = 0;
  if (accept('\n')) {
    while (c != EOF && accept(c)) {
      if (static_cast<std::size_t>(length) + 1 < textSize) text[length] = static_cast<char>(c);
      ++length;
      Take(at, c);
      c = std::getc(stream);
    }
  } else {
    // A run without line breaks moves the place by its length alone.
    while (c != EOF && accept(c)) {
      if (static_cast<std::size_t>(length) + 1 < textSize) text[length] = static_cast<char>(c);
      ++length;
      c = std::getc(stream);
    }
    at.offset += static_cast<unsigned long>(length);
    at.column += static_cast<unsigned long>(length);
  }
  *after = c;
  if (c != EOF) std::ungetc(c, stream);
  Keep(stream, at);
  std::size_t kept = static_cast<std::size_t>(length);
  if (kept + 1 > textSize) kept = textSize - 1;
  text[kept] = '\0';
  return length;
}

int ScanFormat(std::FILE* stream, const char* format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength, ScanDetail* detail) {
  ScanDetail unused;
  ScanDetail& met = detail ? *detail : unused;
  met = {format, Here, 0, EOF, EOF};
  int values = 0;
  const char* f = format;
  // Ends the read at format position `at`, where `c` stopped it.
  auto stopAt = [&](const char* at, int c, int result) {
    met.stop = at;
    met.stopCharacter = c;
    return result;
  };
  while (*f) {
    if (IsWhiteSpace(static_cast<unsigned char>(*f))) {
      // Input that ends here, before any value, ends the read as a whole.
      if (SkipWhiteSpace(stream) == EOF && values == 0) return stopAt(f, EOF, -1);
      ++f;
      continue;
    }
    const TextPosition at = Here;
    if (f[0] == '%' && f[1] == '[') {
      bool members[256];
      const char* item = f;
      f = ParseSet(f + 2, members);
      int after = EOF;
      long length = ReadRun(
          stream, text, textSize, [&](int c) { return members[static_cast<unsigned char>(c)]; },
          &after);
      if (length < 0) return stopAt(item, EOF, values ? values : -1);
      if (fullLength) *fullLength = static_cast<std::size_t>(length);
      if (length > 0) {
        ++values;
        met.item = at;
        met.after = after;
      }
      continue;
    }
    if (f[0] == '%' && f[1] == 's') {
      const char* item = f;
      f += 2;
      if (SkipWhiteSpace(stream) == EOF) return stopAt(item, EOF, values ? values : -1);
      met.item = Here;
      long length = ReadRun(
          stream, text, textSize, [](int c) { return !IsWhiteSpace(c); }, &met.after);
      if (fullLength) *fullLength = static_cast<std::size_t>(length);
      ++values;
      continue;
    }
    if (f[0] == '%' && f[1] == 'd') {
      const char* item = f;
      f += 2;
      if (SkipWhiteSpace(stream) == EOF) return stopAt(item, EOF, values ? values : -1);
      const TextPosition begin = Here;
      TextPosition at = Here;
      int c = std::getc(stream);
      bool negative = false;
      if (c == '-' || c == '+') {
        negative = c == '-';
        Take(at, c);
        c = std::getc(stream);
      }
      if (c == EOF || c < '0' || c > '9') {
        if (c != EOF) std::ungetc(c, stream);
        Keep(stream, at);
        return stopAt(item, c, values);
      }
      // Accumulate modulo 2^16: only the low bits ever reach the record.
      WORD magnitude = 0;
      long written = 0;  // the number as written, for messages
      while (c != EOF && c >= '0' && c <= '9') {
        magnitude = static_cast<WORD>(magnitude * 10 + (c - '0'));
        if (written < 99999999) written = written * 10 + (c - '0');
        if (written > 99999999) written = 99999999;
        Take(at, c);
        c = std::getc(stream);
      }
      if (c != EOF) std::ungetc(c, stream);
      Keep(stream, at);
      if (number) *number = static_cast<SWORD>(negative ? WORD(0u - magnitude) : magnitude);
      ++values;
      met.item = begin;
      met.number = negative ? -written : written;
      met.after = c;
      continue;
    }
    // A literal character must come next.
    int c = std::getc(stream);
    if (c == EOF) return stopAt(f, EOF, values ? values : -1);
    if (c != static_cast<unsigned char>(*f)) {
      std::ungetc(c, stream);
      return stopAt(f, c, values);
    }
    TextPosition taken = Here;
    Take(taken, c);
    Keep(stream, taken);
    ++f;
  }
  met.stop = f;
  return values;
}

bool ReadLine(std::FILE* stream, char* line, int limit, int* stored, bool* cut) {
  if (cut) *cut = false;
  if (limit < 1) return false;
  int c = std::getc(stream);
  if (c == EOF) return false;
  TextPosition at = Here;
  int length = 0;
  while (c != EOF) {
    if (length + 1 >= limit) {
      std::ungetc(c, stream);
      // Only the line break left behind is no text lost.
      if (cut) *cut = c != '\n' && c != '\r';
      break;
    }
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
    c = std::getc(stream);
  }
  // Only the last character can be a line break.
  at.offset += static_cast<unsigned long>(length);
  if (length > 0 && line[length - 1] == '\n') {
    ++at.line;
    at.column = 1;
  } else {
    at.column += static_cast<unsigned long>(length);
  }
  Keep(stream, at);
  line[length] = '\0';
  if (stored) *stored = length;
  return true;
}
