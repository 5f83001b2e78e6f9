// Pattern reads and line reads on a script stream.
#include "script/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The stream whose place is counted, and the place. Only characters taken
// count: one that is read and put back is not counted at all.
static std::FILE* Counted;
static TextPosition Here{0, 1, 1};

// The counted stream is read in blocks, ahead of the reads.
static struct {
  unsigned char data[4096];
  std::size_t at, end;
  bool ended;  // a block came short: the stream has ended (or failed)
  int error;   // why it failed, or 0
} Ahead;

// False at the end of the counted stream; else the block holds a character.
static inline bool Fill() {
  if (Ahead.at < Ahead.end) return true;
  // Asking again would cost the system another read for nothing.
  if (Ahead.ended) return false;
  Ahead.at = 0;
  Ahead.end = std::fread(Ahead.data, 1, sizeof Ahead.data, Counted);
  Ahead.ended = Ahead.end < sizeof Ahead.data;
  if (Ahead.ended && std::ferror(Counted)) Ahead.error = errno ? errno : EIO;
  return Ahead.end > 0;
}

void CountPosition(std::FILE* stream) {
  Ahead.at = Ahead.end = 0;
  Ahead.ended = false;
  Ahead.error = 0;
  Counted = stream;
  Here = {0, 1, 1};
}

int CountedReadError() { return Ahead.error; }

TextPosition CountedPosition() { return Here; }

std::size_t PeekCounted(char* text, std::size_t size) {
  if (!Counted || size == 0) return 0;
  const std::size_t wanted = std::min(size - 1, sizeof Ahead.data);
  if (Ahead.end - Ahead.at < wanted && !Ahead.ended) {
    // What is left of the block moves to its front, the stream's next bytes behind it.
    const std::size_t left = Ahead.end - Ahead.at;
    std::memmove(Ahead.data, Ahead.data + Ahead.at, left);
    Ahead.at = 0;
    const std::size_t room = sizeof Ahead.data - left;
    const std::size_t got = std::fread(Ahead.data + left, 1, room, Counted);
    Ahead.end = left + got;
    Ahead.ended = got < room;
    if (Ahead.ended && std::ferror(Counted)) Ahead.error = errno ? errno : EIO;
  }
  const std::size_t count = std::min(wanted, Ahead.end - Ahead.at);
  std::memcpy(text, Ahead.data + Ahead.at, count);
  text[count] = '\0';
  return count;
}

bool SkipByteOrderMark() {
  char start[4];
  if (Here.offset != 0 || PeekCounted(start, sizeof start) < 3 ||
      std::memcmp(start, "\xEF\xBB\xBF", 3) != 0)
    return false;
  Ahead.at += 3;
  Here.offset += 3;
  return true;
}

// Moves `at` over the character `c` taken.
static inline void Take(TextPosition& at, int c) {
  ++at.offset;
  if (c == '\n') {
    ++at.line;
    at.column = 1;
  } else {
    ++at.column;
  }
}

// The characters of a read come from the counted stream's block. `Peek`
// shows the next character (EOF at the end), `Advance` takes it, and
// `Finish` leaves the stream where the read stopped.
namespace {

class BlockSource {
 public:
  BlockSource() : next_(Ahead.data + Ahead.at), end_(Ahead.data + Ahead.end), at_(Here) {}
  int Peek() {
    if (next_ < end_) return *next_;
    // The block's place is kept in registers: the refill does not see it.
    const int c = RefillBlock();
    if (c != EOF) {
      next_ = Ahead.data + Ahead.at;
      end_ = Ahead.data + Ahead.end;
    }
    return c;
  }
  void Advance(int c) {
    ++next_;
    Take(at_, c);
  }
  const TextPosition& Place() const { return at_; }
  void Finish() {
    Ahead.at = static_cast<std::size_t>(next_ - Ahead.data);
    Here = at_;
  }
  // The next block's first character, or EOF.
  [[gnu::noinline]] static int RefillBlock() {
    Ahead.at = Ahead.end;
    if (!Fill()) return EOF;
    return Ahead.data[Ahead.at];
  }
  // The characters that are in memory from the next one on.
  std::size_t Available() const { return static_cast<std::size_t>(end_ - next_); }
  const unsigned char* Next() const { return next_; }
  // Takes `count` of them, none of them a line break but the last.
  void AdvanceLine(std::size_t count) {
    at_.offset += count;
    if (next_[count - 1] == '\n') {
      ++at_.line;
      at_.column = 1;
    } else {
      at_.column += count;
    }
    next_ += count;
  }

 private:
  const unsigned char* next_;
  const unsigned char* end_;
  TextPosition at_;
};

}  // namespace

// Skips white space; returns the first other character (left unread) or EOF.
static int SkipWhiteSpace(BlockSource& source) {
  int c;
  while ((c = source.Peek()) != EOF && IsWhiteSpace(c)) source.Advance(c);
  return c;
}

// Reads the longest run of characters accepted by `accept` into `text`.
// Returns the run's length, or -1 when the input has already ended.
template <typename Accept>
static long ReadRun(BlockSource& source, char* text, std::size_t textSize, Accept accept,
                    int* after) {
  int c = source.Peek();
  if (c == EOF) return -1;
  std::size_t length = 0;
  while (c != EOF && accept(c)) {
    if (length + 1 < textSize) text[length] = static_cast<char>(c);
    ++length;
    source.Advance(c);
    c = source.Peek();
  }
  *after = c;
  if (textSize) text[length + 1 > textSize ? textSize - 1 : length] = '\0';
  return static_cast<long>(length);
}

// What a read goes on with from item to item.
struct ScanState {
  char* text;
  std::size_t textSize;
  SWORD* number;
  std::size_t* fullLength;
  ScanDetail& met;
  int values;
  int result;  // once the read has ended
};

// Reads one item of `format`; false when the read ends there (with its result).
static bool ScanItem(BlockSource& source, const ScanPattern& format, const ScanPattern::Item& item,
                     ScanState& read) {
  using Step = ScanPattern::Step;
  ScanDetail& met = read.met;
  // Ends the read at this item, which `c` stopped.
  auto stopAt = [&](int c, int result) {
    met.stop = item.at;
    met.stopCharacter = c;
    read.result = result;
    return false;
  };
  const int valuesOrEnd = read.values ? read.values : -1;
  switch (item.step) {
    case Step::kSkip:
      // Input that ends here, before any value, ends the read as a whole.
      if (SkipWhiteSpace(source) == EOF && read.values == 0) return stopAt(EOF, -1);
      return true;
    case Step::kSet: {
      const TextPosition at = source.Place();
      const bool* members = format.sets[item.set];
      int after = EOF;
      long length = ReadRun(
          source, read.text, read.textSize, [members](int c) { return members[c]; }, &after);
      if (length < 0) return stopAt(EOF, valuesOrEnd);
      if (read.fullLength) *read.fullLength = static_cast<std::size_t>(length);
      if (length > 0) {
        ++read.values;
        met.item = at;
        met.after = after;
      }
      return true;
    }
    case Step::kWord: {
      if (SkipWhiteSpace(source) == EOF) return stopAt(EOF, valuesOrEnd);
      met.item = source.Place();
      long length = ReadRun(
          source, read.text, read.textSize, [](int c) { return !IsWhiteSpace(c); }, &met.after);
      if (read.fullLength) *read.fullLength = static_cast<std::size_t>(length);
      ++read.values;
      return true;
    }
    case Step::kNumber: {
      if (SkipWhiteSpace(source) == EOF) return stopAt(EOF, valuesOrEnd);
      const TextPosition begin = source.Place();
      int c = source.Peek();
      bool negative = false;
      if (c == '-' || c == '+') {
        negative = c == '-';
        source.Advance(c);
        c = source.Peek();
      }
      if (c == EOF || c < '0' || c > '9') return stopAt(c, read.values);
      // Accumulate modulo 2^16: only the low bits ever reach the record.
      WORD magnitude = 0;
      long written = 0;  // the number as written, for messages
      while (c >= '0' && c <= '9') {
        magnitude = static_cast<WORD>(magnitude * 10 + (c - '0'));
        if (written < 99999999) written = written * 10 + (c - '0');
        if (written > 99999999) written = 99999999;
        source.Advance(c);
        c = source.Peek();
      }
      if (read.number)
        *read.number = static_cast<SWORD>(negative ? WORD(0u - magnitude) : magnitude);
      ++read.values;
      met.item = begin;
      met.number = negative ? -written : written;
      met.after = c;
      return true;
    }
    case Step::kLiteral: {
      // A literal character must come next.
      const int c = source.Peek();
      if (c == EOF) return stopAt(EOF, valuesOrEnd);
      if (c != item.literal) return stopAt(c, read.values);
      source.Advance(c);
      return true;
    }
  }
  return true;
}

static int Scan(BlockSource& source, const ScanPattern& format, char* text, std::size_t textSize,
                SWORD* number, std::size_t* fullLength, ScanDetail& met) {
  met = {0, source.Place(), 0, EOF, EOF};
  ScanState read{text, textSize, number, fullLength, met, 0, 0};
  for (int i = 0; i < format.count; ++i)
    if (!ScanItem(source, format, format.items[i], read)) return read.result;
  met.stop = format.length;
  return read.values;
}

void ScanPattern::PatternTooLong() { std::abort(); }

int ScanFormat(std::FILE* stream, const ScanPattern& format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength, ScanDetail* detail) {
  if (stream != Counted) return -1;
  ScanDetail unused;
  ScanDetail& met = detail ? *detail : unused;
  BlockSource source;
  const int values = Scan(source, format, text, textSize, number, fullLength, met);
  source.Finish();
  return values;
}

// Reads a line as ReadLine does; the length stored, or -1 at the end.
static int ReadLineFrom(BlockSource& source, char* line, int limit, bool* cut) {
  int c = source.Peek();
  if (c == EOF) return -1;
  int length = 0;
  while (c != EOF) {
    if (length + 1 >= limit) {
      // Only the line break left behind is no text lost.
      if (cut) *cut = c != '\n' && c != '\r';
      break;
    }
    // What is in memory is copied up to the line break in one go.
    if (std::size_t count = source.Available()) {
      const std::size_t room = static_cast<std::size_t>(limit - 1 - length);
      if (count > room) count = room;
      const unsigned char* from = source.Next();
      if (const void* lineEnd = std::memchr(from, '\n', count))
        count = static_cast<std::size_t>(static_cast<const unsigned char*>(lineEnd) - from) + 1;
      std::memcpy(line + length, from, count);
      length += static_cast<int>(count);
      source.AdvanceLine(count);
      if (line[length - 1] == '\n') break;
      c = source.Peek();
      continue;
    }
    line[length++] = static_cast<char>(c);
    source.Advance(c);
    if (c == '\n') break;
    c = source.Peek();
  }
  return length;
}

bool ReadLine(std::FILE* stream, char* line, int limit, int* stored, bool* cut) {
  if (cut) *cut = false;
  if (limit < 1) return false;
  if (stream != Counted) return false;
  BlockSource source;
  const int length = ReadLineFrom(source, line, limit, cut);
  source.Finish();
  if (length < 0) return false;
  line[length] = '\0';
  if (stored) *stored = length;
  return true;
}
