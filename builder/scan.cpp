// Pattern reads and line reads on a script stream.
#include "scan.h"

#include <cstring>
#include <iterator>

// Scripts are read a character at a time from one thread: the stream's lock
// would cost more than the read.
static inline int GetChar(std::FILE* stream) {
#if defined(_WIN32)
  return _getc_nolock(stream);
#else
  return getc_unlocked(stream);
#endif
}

bool IsWhiteSpace(int c) {
  constexpr unsigned long long kWhite =
      1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\v' | 1ull << '\f' | 1ull << '\r';
  return c >= 0 && c <= ' ' && (kWhite >> c & 1);
}

// The stream whose place is counted, and the place. Only characters taken
// count: one that is read and put back is not counted at all.
static std::FILE* Counted;
static TextPosition Here{0, 1, 1};

// The counted stream is read in blocks, ahead of the reads: a character put
// back stays in the block.
static struct {
  unsigned char data[4096];
  std::size_t at, end;
} Ahead;

static int Refill() {
  Ahead.at = 0;
  Ahead.end = std::fread(Ahead.data, 1, sizeof Ahead.data, Counted);
  return Ahead.end ? Ahead.data[Ahead.at++] : EOF;
}

static inline int Get(std::FILE* stream) {
  if (stream != Counted) return GetChar(stream);
  return Ahead.at < Ahead.end ? Ahead.data[Ahead.at++] : Refill();
}

// Puts back `c`, the character just read.
static inline void Unget(int c, std::FILE* stream) {
  if (stream == Counted)
    --Ahead.at;
  else
    std::ungetc(c, stream);
}

void CountPosition(std::FILE* stream) {
  // Ending the count gives the stream back what was read ahead, where it can.
  if (!stream && Counted && Ahead.at < Ahead.end)
    std::fseek(Counted, -static_cast<long>(Ahead.end - Ahead.at), SEEK_CUR);
  Ahead.at = Ahead.end = 0;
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
  while ((c = Get(stream)) != EOF && IsWhiteSpace(c)) Take(at, c);
  if (c != EOF) Unget(c, stream);
  Keep(stream, at);
  return c;
}

// The members of the set of "%[...]" that starts behind the '['; `end`
// receives the format position behind the closing ']'.
static const bool* SetMembers(const char* format, const char** end) {
  // The reader uses a few sets over and over: each is parsed once.
  struct ParsedSet {
    char text[32];
    std::size_t length;
    bool members[256];
  };
  static ParsedSet parsed[4];
  static ParsedSet scratch;
  static unsigned used;
  for (unsigned i = 0; i < used; ++i) {
    // A set's text holds neither a NUL nor a ']', so the loop stops in time.
    const ParsedSet& set = parsed[i];
    std::size_t same = 0;
    while (same < set.length && format[same] == set.text[same]) ++same;
    if (same == set.length && format[same] == ']') {
      *end = format + set.length + 1;
      return set.members;
    }
  }
  const char* close = format;
  while (*close && *close != ']') ++close;
  *end = *close ? close + 1 : close;
  const std::size_t length = static_cast<std::size_t>(close - format);
  const bool keep = used < std::size(parsed) && length <= sizeof scratch.text;
  ParsedSet& set = keep ? parsed[used++] : scratch;
  set.length = keep ? length : 0;
  if (keep) std::memcpy(set.text, format, length);
  std::memset(set.members, 0, sizeof set.members);
  for (const char* p = format; p < close;) {
    unsigned char first = static_cast<unsigned char>(*p);
    if (p + 2 < close && p[1] == '-') {
      unsigned char last = static_cast<unsigned char>(p[2]);
      for (unsigned c = first; c <= last; ++c) set.members[c] = true;
      p += 3;
    } else {
      set.members[first] = true;
      ++p;
    }
  }
  return set.members;
}

// Reads the longest run of characters accepted by `accept` into `text`.
// Returns the run's length, or -1 when the input has already ended.
template <typename Accept>
static long ReadRun(std::FILE* stream, char* text, std::size_t textSize, Accept accept,
                    int* after) {
  int c = Get(stream);
  if (c == EOF) return -1;
  TextPosition at = Here;
  long length = 0;
  if (accept('\n')) {
    while (c != EOF && accept(c)) {
      if (static_cast<std::size_t>(length) + 1 < textSize) text[length] = static_cast<char>(c);
      ++length;
      Take(at, c);
      c = Get(stream);
    }
  } else {
    // A run without line breaks moves the place by its length alone.
    while (c != EOF && accept(c)) {
      if (static_cast<std::size_t>(length) + 1 < textSize) text[length] = static_cast<char>(c);
      ++length;
      c = Get(stream);
    }
    at.offset += static_cast<unsigned long>(length);
    at.column += static_cast<unsigned long>(length);
  }
  *after = c;
  if (c != EOF) Unget(c, stream);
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
      const char* item = f;
      const bool* members = SetMembers(f + 2, &f);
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
      int c = Get(stream);
      bool negative = false;
      if (c == '-' || c == '+') {
        negative = c == '-';
        Take(at, c);
        c = Get(stream);
      }
      if (c == EOF || c < '0' || c > '9') {
        if (c != EOF) Unget(c, stream);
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
        c = Get(stream);
      }
      if (c != EOF) Unget(c, stream);
      Keep(stream, at);
      if (number) *number = static_cast<SWORD>(negative ? WORD(0u - magnitude) : magnitude);
      ++values;
      met.item = begin;
      met.number = negative ? -written : written;
      met.after = c;
      continue;
    }
    // A literal character must come next.
    int c = Get(stream);
    if (c == EOF) return stopAt(f, EOF, values ? values : -1);
    if (c != static_cast<unsigned char>(*f)) {
      Unget(c, stream);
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
  int c = Get(stream);
  if (c == EOF) return false;
  TextPosition at = Here;
  int length = 0;
  while (c != EOF) {
    if (length + 1 >= limit) {
      Unget(c, stream);
      // Only the line break left behind is no text lost.
      if (cut) *cut = c != '\n' && c != '\r';
      break;
    }
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
    c = Get(stream);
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
