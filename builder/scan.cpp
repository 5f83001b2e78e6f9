// Pattern reads and line reads on a script stream.
#include "scan.h"

#include <cstring>

bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space; returns the first other character (left unread) or EOF.
static int SkipWhiteSpace(std::FILE* stream) {
  int c;
  while ((c = std::getc(stream)) != EOF && IsWhiteSpace(c)) {
  }
  if (c != EOF) std::ungetc(c, stream);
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
static long ReadRun(std::FILE* stream, char* text, std::size_t textSize, Accept accept) {
  int c = std::getc(stream);
  if (c == EOF) return -1;
  long length = 0;
  while (c != EOF && accept(c)) {
    if (static_cast<std::size_t>(length) + 1 < textSize) text[length] = static_cast<char>(c);
    ++length;
    c = std::getc(stream);
  }
  if (c != EOF) std::ungetc(c, stream);
  std::size_t kept = static_cast<std::size_t>(length);
  if (kept + 1 > textSize) kept = textSize - 1;
  text[kept] = '\0';
  return length;
}

int ScanFormat(std::FILE* stream, const char* format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength) {
  int values = 0;
  const char* f = format;
  while (*f) {
    if (IsWhiteSpace(static_cast<unsigned char>(*f))) {
      // Input that ends here, before any value, ends the read as a whole.
      if (SkipWhiteSpace(stream) == EOF && values == 0) return -1;
      ++f;
      continue;
    }
    if (f[0] == '%' && f[1] == '[') {
      bool members[256];
      f = ParseSet(f + 2, members);
      long length = ReadRun(stream, text, textSize,
                            [&](int c) { return members[static_cast<unsigned char>(c)]; });
      if (length < 0) return values ? values : -1;
      if (fullLength) *fullLength = static_cast<std::size_t>(length);
      if (length > 0) ++values;
      continue;
    }
    if (f[0] == '%' && f[1] == 's') {
      f += 2;
      if (SkipWhiteSpace(stream) == EOF) return values ? values : -1;
      long length = ReadRun(stream, text, textSize, [](int c) { return !IsWhiteSpace(c); });
      if (fullLength) *fullLength = static_cast<std::size_t>(length);
      ++values;
      continue;
    }
    if (f[0] == '%' && f[1] == 'd') {
      f += 2;
      if (SkipWhiteSpace(stream) == EOF) return values ? values : -1;
      int c = std::getc(stream);
      bool negative = false;
      if (c == '-' || c == '+') {
        negative = c == '-';
        c = std::getc(stream);
      }
      if (c == EOF || c < '0' || c > '9') {
        if (c != EOF) std::ungetc(c, stream);
        return values;
      }
      // Accumulate modulo 2^16: only the low bits ever reach the record.
      WORD magnitude = 0;
      while (c != EOF && c >= '0' && c <= '9') {
        magnitude = static_cast<WORD>(magnitude * 10 + (c - '0'));
        c = std::getc(stream);
      }
      if (c != EOF) std::ungetc(c, stream);
      if (number) *number = static_cast<SWORD>(negative ? WORD(0u - magnitude) : magnitude);
      ++values;
      continue;
    }
    // A literal character must come next.
    int c = std::getc(stream);
    if (c == EOF) return values ? values : -1;
    if (c != static_cast<unsigned char>(*f)) {
      std::ungetc(c, stream);
      return values;
    }
    ++f;
  }
  return values;
}

bool ReadLine(std::FILE* stream, char* line, int limit, int* stored) {
  if (limit < 1) return false;
  int c = std::getc(stream);
  if (c == EOF) return false;
  int length = 0;
  while (c != EOF) {
    if (length + 1 >= limit) {
      std::ungetc(c, stream);
      break;
    }
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
    c = std::getc(stream);
  }
  line[length] = '\0';
  if (stored) *stored = length;
  return true;
}
