// The script rewriter: values set where their statements stand, in a copy of
// a script's bytes, and the keywords the script lacks added at its end.
#pragma once

#include <cstddef>

/// One value to set: a keyword (in any case) and its value as a script
/// writes it behind the "=": a number, a picture or script name, the
/// variable name, a description, a direction word; for ifpibin1 to ifpibin3
/// a number and, behind a comma, the rating message ("20, Well done"), the
/// message kept when only the number is given.
struct Assignment {
  const char* keyword;
  const char* value;
};

struct RewriteOptions {
  /// Removes every generate statement: positions set here are then kept
  /// instead of being picked again.
  bool dropGenerate = false;
};

/// What a rewrite made, or why it made nothing; the caller's memory.
struct RewriteResult {
  std::size_t length;  ///< of the new script
  char notes[2048];    ///< what the user should know: lines, each ending in "\n"
  char reason[384];    ///< why nothing was made, one sentence
  bool valueRefused;   ///< the fault is in an assignment rather than in the script
};

/// Writes `script` (`length` bytes) with `assignments` set into `out`
/// (`outSize` bytes). A keyword's statement is changed where it stands and
/// every other byte kept: comments, order, spacing, line ends. Of statements
/// that add up (numbers, direction codes) the first takes the value and the
/// others go; of texts that replace one another (names, description) the
/// last, which takes effect, does; an ifpibin's statements add up and its
/// message is the last one's. Keywords the script lacks are added in one
/// block at its end, behind a comment line. Values are checked against what
/// the reader takes. False, with `result->reason`, for a keyword or value the
/// reader would not take as given, a script the reader stops on, or an `out`
/// too small; `out` then holds nothing of use. Not reentrant: the tables of
/// statements are static.
bool RewriteScript(const char* script, std::size_t length, const Assignment* assignments,
                   std::size_t count, const RewriteOptions& options, char* out, std::size_t outSize,
                   RewriteResult* result);

/// The most bytes RewriteScript can make of a script of `length` bytes with
/// these assignments: an `out` of this size is always large enough.
std::size_t RewriteRoom(std::size_t length, const Assignment* assignments, std::size_t count);
