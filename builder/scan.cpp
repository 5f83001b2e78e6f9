// Pattern reads and line reads on a script stream.
#include "scan.h"

#include <cstdlib>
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

// False at the end of the counted stream; else the block holds a character.
static inline bool Fill() {
  if (Ahead.at < Ahead.end) return true;
  Ahead.at = 0;
  Ahead.end = std::fread(Ahead.data, 1, sizeof Ahead.data, Counted);
  return Ahead.end > 0;
}

static inline int Get(std::FILE* stream) {
  if (stream != Counted) return GetChar(stream);
  return Fill() ? Ahead.data[Ahead.at++] : EOF;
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
  if (stream == Counted) {
    while (Fill()) {
      const int c = Ahead.data[Ahead.at];
      if (!IsWhiteSpace(c)) {
        Here = at;
        return c;
      }
      Take(at, c);
      ++Ahead.at;
    }
    Here = at;
    return EOF;
  }
  int c;
  while ((c = Get(stream)) != EOF && IsWhiteSpace(c)) Take(at, c);
  if (c != EOF) Unget(c, stream);
  Keep(stream, at);
  return c;
}

// ReadRun on the counted stream: the run is found and copied a block at a time.
template <typename Accept>
static long ReadBlockRun(char* text, std::size_t textSize, Accept accept, int* after) {
  if (!Fill()) return -1;
  TextPosition at = Here;
  const bool lines = accept('\n');
  std::size_t length = 0;
  *after = EOF;
  do {
    const unsigned char* from = Ahead.data + Ahead.at;
    const unsigned char* end = Ahead.data + Ahead.end;
    const unsigned char* to = from;
    while (to < end && accept(*to)) ++to;
    const std::size_t count = static_cast<std::size_t>(to - from);
    if (length + 1 < textSize) {
      const std::size_t room = textSize - 1 - length;
      std::memcpy(text + length, from, count < room ? count : room);
    }
    length += count;
    if (lines) {
      for (const unsigned char* c = from; c < to; ++c) Take(at, *c);
    } else {
      at.offset += count;
      at.column += count;
    }
    Ahead.at += count;
    if (to < end) {
      *after = *to;
      break;
    }
  } while (Fill());
  Here = at;
  text[length + 1 > textSize ? textSize - 1 : length] = '\0';
  return static_cast<long>(length);
}

// Reads the longest run of characters accepted by `accept` into `text`.
// Returns the run's length, or -1 when the input has already ended.
template <typename Accept>
static long ReadRun(std::FILE* stream, char* text, std::size_t textSize, Accept accept,
                    int* after) {
  if (stream == Counted) return ReadBlockRun(text, textSize, accept, after);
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

void ScanPattern::PatternTooLong() { std::abort(); }

int ScanFormat(std::FILE* stream, const char* format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength, ScanDetail* detail) {
  const ScanPattern pattern(format);
  return ScanFormat(stream, pattern, text, textSize, number, fullLength, detail);
}

int ScanFormat(std::FILE* stream, const ScanPattern& format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength, ScanDetail* detail) {
  using Step = ScanPattern::Step;
  ScanDetail unused;
  ScanDetail& met = detail ? *detail : unused;
  met = {format.text, Here, 0, EOF, EOF};
  int values = 0;
  // Ends the read at the item that `c` stopped.
  auto stopAt = [&](const ScanPattern::Item& item, int c, int result) {
    met.stop = format.text + item.at;
    met.stopCharacter = c;
    return result;
  };
  for (int i = 0; i < format.count; ++i) {
    const ScanPattern::Item& item = format.items[i];
    switch (item.step) {
      case Step::kSkip:
        // Input that ends here, before any value, ends the read as a whole.
        if (SkipWhiteSpace(stream) == EOF && values == 0) return stopAt(item, EOF, -1);
        break;
      case Step::kSet: {
        const TextPosition at = Here;
        const bool* members = format.sets[item.set];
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
        break;
      }
      case Step::kWord: {
        if (SkipWhiteSpace(stream) == EOF) return stopAt(item, EOF, values ? values : -1);
        met.item = Here;
        long length = ReadRun(
            stream, text, textSize, [](int c) { return !IsWhiteSpace(c); }, &met.after);
        if (fullLength) *fullLength = static_cast<std::size_t>(length);
        ++values;
        break;
      }
      case Step::kNumber: {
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
        break;
      }
      case Step::kLiteral: {
        // A literal character must come next.
        int c = Get(stream);
        if (c == EOF) return stopAt(item, EOF, values ? values : -1);
        if (c != item.literal) {
          Unget(c, stream);
          return stopAt(item, c, values);
        }
        TextPosition taken = Here;
        Take(taken, c);
        Keep(stream, taken);
        break;
      }
    }
  }
  met.stop = format.text + format.length;
  return values;
}

// Reads the counted stream's line into `line` a block at a time; returns its
// length, or -1 at the end of the input.
static int ReadBlockLine(char* line, int limit, bool* cut) {
  if (!Fill()) return -1;
  int length = 0;
  for (;;) {
    const std::size_t room = static_cast<std::size_t>(limit - 1 - length);
    if (room == 0) {
      // Only the line break left behind is no text lost.
      if (cut && Fill()) *cut = Ahead.data[Ahead.at] != '\n' && Ahead.data[Ahead.at] != '\r';
      break;
    }
    const unsigned char* from = Ahead.data + Ahead.at;
    std::size_t count = Ahead.end - Ahead.at;
    if (count > room) count = room;
    const void* lineEnd = std::memchr(from, '\n', count);
    if (lineEnd)
      count = static_cast<std::size_t>(static_cast<const unsigned char*>(lineEnd) - from) + 1;
    std::memcpy(line + length, from, count);
    length += static_cast<int>(count);
    Ahead.at += count;
    if (lineEnd || !Fill()) break;
  }
  return length;
}

bool ReadLine(std::FILE* stream, char* line, int limit, int* stored, bool* cut) {
  if (cut) *cut = false;
  if (limit < 1) return false;
  TextPosition at = Here;
  int length = 0;
  if (stream == Counted) {
    length = ReadBlockLine(line, limit, cut);
    if (length < 0) return false;
  } else {
    int c = Get(stream);
    if (c == EOF) return false;
    while (c != EOF) {
      if (length + 1 >= limit) {
        std::ungetc(c, stream);
        if (cut) *cut = c != '\n' && c != '\r';
        break;
      }
      line[length++] = static_cast<char>(c);
      if (c == '\n') break;
      c = GetChar(stream);
    }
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
