// Walking a level pack: its magic, every level stream, its final terminator.
#include "packwalk.h"

#include <cstring>

#include "compress/stream.h"

// Checks a level pack from its two magic bytes to its final zero and reports the first problem
// met. CheckPack sends one stream after another through DecodeLevel, reusing a single scratch
// record, and goes on at the byte behind each stream's end byte. DecodeLevel also works alone on
// an offset that CheckPack has found, which is how a caller gets to keep a record.
static constexpr WORD kTextFields[4] = {kDescField, kDescField + kTextFieldSize,
                                        kDescField + 2 * kTextFieldSize,
                                        kDescField + 3 * kTextFieldSize};

PackReport DecodeLevel(const BYTE* pack, DWORD size, DWORD at, WORD level, BYTE* record,
                       PackLevel* where) {
  std::memset(record, 0, kRecordBufferSize);
  where->start = at;
  DWORD produced = 0;
  DWORD end = at;
  bool sound = DecodeStream(pack, size, at, record, kMaxDecoded, &produced, &end);
  where->end = end;
  where->produced = produced;
  if (!sound) {
    // DecodeStream tells only that it failed, so the token it stopped at is read again to find out
    // why. A match of distance 5 after 3 decoded bytes, for instance, is kBeforeStart.
    StreamToken token = ReadToken(pack, size, end);
    if (token.kind == TokenKind::kTruncated) return {PackProblem::kTruncated, level, end, produced};
    if (token.kind == TokenKind::kMatch && token.distance > produced)
      return {PackProblem::kBeforeStart, level, end, produced};
    return {PackProblem::kTooLong, level, end, produced};
  }
  // The compressor leaves out the record's last byte, always a zero, unless
  // a match reaches it.
  if (produced + 1 < kRecordSize) return {PackProblem::kTooShort, level, end, produced};
  // A last match may run on behind the record, which is accepted as long as it brings only zeros
  // there.
  for (DWORD i = kRecordSize; i < produced; ++i)
    if (record[i] != 0) return {PackProblem::kPastEnd, level, end, i};
  // No single token is to blame here, so the report gives the start of the stream and the field's
  // record offset.
  for (WORD field : kTextFields)
    if (!std::memchr(record + field, 0, kTextFieldSize))
      return {PackProblem::kUnterminatedText, level, at, field};
  return {PackProblem::kNone, level, 0, 0};
}

PackReport CheckPack(const BYTE* pack, DWORD size, BYTE* record, PackLevel* levels, WORD capacity,
                     WORD* count) {
  *count = 0;
  if (size < kPackMagicSize || pack[0] != 'P' || pack[1] != 'B')
    return {PackProblem::kNoMagic, 0, 0, 0};
  DWORD at = kPackMagicSize;
  // A stream never begins with a zero byte, so one there ends the pack.
  if (at >= size) return {PackProblem::kNoLevels, 0, at, 0};
  if (pack[at] == 0) return {PackProblem::kNoLevels, 0, at, 0};
  while (at < size && pack[at] != 0) {
    PackLevel level{};
    PackReport report = DecodeLevel(pack, size, at, static_cast<WORD>(*count + 1), record, &level);
    // Levels beyond the capacity are checked and counted but not stored, so *count can end above
    // `capacity`.
    if (*count < capacity) levels[*count] = level;
    // Counted before the report is tested, so that a damaged level is included and its position
    // can be looked up.
    ++*count;
    if (report.problem != PackProblem::kNone) return report;
    // This can equal `size`, which is why the loop tests `at` before it reads pack[at].
    at = level.end + 1;
  }
  if (at >= size) return {PackProblem::kNoTerminator, 0, at, 0};
  // In a pack of 100 bytes a final zero at 99 is right, while one at 97 reports trailing bytes
  // from 98.
  if (at + 1 < size) return {PackProblem::kTrailingBytes, 0, at + 1, 0};
  return {PackProblem::kNone, 0, 0, 0};
}

const char* DescribePackProblem(PackProblem problem) {
  switch (problem) {
    case PackProblem::kNone:
      return "no problem";
    case PackProblem::kNoMagic:
      return "the pack does not begin with \"PB\"";
    case PackProblem::kNoLevels:
      return "the pack holds no level";
    case PackProblem::kTruncated:
      return "the pack ends inside a level stream";
    case PackProblem::kBeforeStart:
      return "a match copies from before the start of the level";
    case PackProblem::kTooLong:
      return "the stream decodes to more than a level record";
    case PackProblem::kTooShort:
      return "the stream decodes to less than a level record";
    case PackProblem::kPastEnd:
      return "the stream decodes non-zero bytes behind the level record";
    case PackProblem::kUnterminatedText:
      return "a text field has no terminating zero";
    case PackProblem::kNoTerminator:
      return "the pack ends without its final zero byte";
    case PackProblem::kTrailingBytes:
      return "bytes follow the pack's final zero byte";
  }
  return "unknown problem";
}
