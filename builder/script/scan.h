// Pattern reads and line reads on a script stream.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/piblev.h"

/// A place in the counted stream: the byte offset of a character and its line
/// and column, both from 1 (the column counts bytes, a TAB as one).
struct TextPosition {
  unsigned long offset;
  unsigned long line;
  unsigned long column;
};

/// What a ScanFormat read met, for the messages about it.
struct ScanDetail {
  /// Where in the format the read stopped, as an offset into its text: its
  /// length when the whole format was read, else the item or literal
  /// character that failed. (An offset, not a pointer: a pattern compiled with
  /// the program may have its text at another address in each file using it.)
  std::size_t stop;
  /// Where the last item ("%[", "%s" or "%d") that stored a value began, behind
  /// the white space it skipped (counted stream only).
  TextPosition item;
  /// The last number read, as written; beyond ±99999999 it holds that bound.
  long number;
  /// The character behind the last item that stored a value (EOF at the end).
  int after;
  /// The character the read stopped at when it stopped early (EOF at the end).
  int stopCharacter;
};

/// True for space, TAB, LF, vertical tab, form feed and CR.
constexpr bool IsWhiteSpace(int c) {
  constexpr unsigned long long kWhite =
      1ull << ' ' | 1ull << '\t' | 1ull << '\n' | 1ull << '\v' | 1ull << '\f' | 1ull << '\r';
  return c >= 0 && c <= ' ' && (kWhite >> c & 1);
}

/// A format of ScanFormat, parsed once: where it is constexpr, when the
/// program is compiled.
struct ScanPattern {
  enum class Step : BYTE { kSkip, kSet, kWord, kNumber, kLiteral };
  struct Item {
    Step step = Step::kSkip;
    BYTE literal = 0;  // kLiteral: the character
    BYTE set = 0;      // kSet: its index in `sets`
    BYTE at = 0;       // where the item starts in `text`
  };
  static constexpr int kMaxItems = 12;
  static constexpr int kMaxSets = 2;
  static constexpr int kMaxLength = 255;

  const char* text;
  BYTE length = 0;  // of `text`
  BYTE count = 0;   // items
  BYTE setCount = 0;
  Item items[kMaxItems] = {};
  bool sets[kMaxSets][256] = {};

  constexpr explicit ScanPattern(const char* format) : text(format) {
    int f = 0;
    while (format[f]) {
      if (count == kMaxItems || f > kMaxLength) PatternTooLong();
      Item& item = items[count++];
      item.at = static_cast<BYTE>(f);
      if (IsWhiteSpace(static_cast<unsigned char>(format[f]))) {
        // One skip leaves no white space for the next to skip.
        item.step = Step::kSkip;
        while (IsWhiteSpace(static_cast<unsigned char>(format[f]))) ++f;
      } else if (format[f] == '%' && format[f + 1] == '[') {
        if (setCount == kMaxSets) PatternTooLong();
        item.step = Step::kSet;
        item.set = setCount;
        bool* members = sets[setCount++];
        f += 2;
        int close = f;
        while (format[close] && format[close] != ']') ++close;
        while (f < close) {
          const auto first = static_cast<unsigned char>(format[f]);
          if (f + 2 < close && format[f + 1] == '-') {
            const auto last = static_cast<unsigned char>(format[f + 2]);
            for (unsigned c = first; c <= last; ++c) members[c] = true;
            f += 3;
          } else {
            members[first] = true;
            ++f;
          }
        }
        if (format[f] == ']') ++f;
      } else if (format[f] == '%' && format[f + 1] == 's') {
        item.step = Step::kWord;
        f += 2;
      } else if (format[f] == '%' && format[f + 1] == 'd') {
        item.step = Step::kNumber;
        f += 2;
      } else {
        item.step = Step::kLiteral;
        item.literal = static_cast<BYTE>(format[f++]);
      }
    }
    length = static_cast<BYTE>(f);
  }

 private:
  // Not constexpr: a format beyond the limits fails to compile.
  [[noreturn]] static void PatternTooLong();
};

/// Reads the counted stream `stream` (CountPosition) as `format` directs: a
/// set item "%[...]" and "%s" store into `text` (at most `textSize` - 1
/// characters kept, the rest consumed), "%d" into `number`, white space in
/// the format skips white space in the input, any other character must match
/// the next input character. A set item that finds nothing stores an empty
/// string and the read goes on. Returns the number of values stored, or -1
/// when the input ends before any value (or `stream` is not counted).
/// `fullLength`, when given, receives the whole length of the last text item;
/// `detail`, when given, what the read met.
int ScanFormat(std::FILE* stream, const ScanPattern& format, char* text, std::size_t textSize,
               SWORD* number, std::size_t* fullLength = nullptr, ScanDetail* detail = nullptr);

/// ScanFormat with one of the script reader's patterns (script_patterns.h).
template <const ScanPattern& kPattern>
int ScanFixed(std::FILE* stream, char* text, std::size_t textSize, SWORD* number,
              std::size_t* fullLength = nullptr, ScanDetail* detail = nullptr) {
  return ScanFormat(stream, kPattern, text, textSize, number, fullLength, detail);
}

/// Reads up to and including the next LF of the counted stream `stream`, at
/// most `limit` - 1 characters, and stores them NUL-terminated. At the end
/// of the input (or when `stream` is not counted) `line` is left as it is and
/// the result is false. `length`, when given, receives the number of
/// characters stored, NUL bytes of the line included; `cut`, when given, is
/// set when the limit left more of the line than its line break unread.
bool ReadLine(std::FILE* stream, char* line, int limit, int* length = nullptr, bool* cut = nullptr);

/// Counts the lines and columns of what the reads above take from `stream`
/// from here on, which is line 1, column 1, offset 0 (null: counts nothing).
/// The reads take the counted stream's characters a block at a time, ahead
/// of what they read; the stream is not touched again when the count ends.
void CountPosition(std::FILE* stream);

/// Why the counted stream could not be read on (an errno value), or 0 while
/// it reads or where it simply ended.
int CountedReadError();

/// Copies up to `size` - 1 of the characters that come next in the counted
/// stream into `text` and ends them with a NUL, without taking them: the
/// next read starts where it would have. Fewer at the stream's end. Returns
/// how many were copied.
std::size_t PeekCounted(char* text, std::size_t size);

/// Takes a UTF-8 byte-order mark (EF BB BF) when the counted stream starts
/// with one, as if it were not there: the character behind it is line 1,
/// column 1, as editors, which never show the mark, count it; the offsets
/// still count the file's bytes. True when there was one.
bool SkipByteOrderMark();

/// Where the next character of the counted stream stands.
TextPosition CountedPosition();
