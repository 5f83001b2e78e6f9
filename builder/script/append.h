// The script value appender: the picked positions as statements in a script.
#pragma once

#include <cstdio>

/// Where the answer to the appender's question comes from; standard input
/// when null (tests point it elsewhere).
extern std::FILE* AnswerInput;

/// Asks whether to keep the picked positions, closes the level's script In,
/// and on "y" or "Y" appends them to `script`, the name In was opened by,
/// whole or not at all: to the file In was reading, and to no other that the
/// name may lead to by then. The answer is the first character of the next
/// input line; the rest of that line goes with it. False (reported) when the
/// lines were wanted but could not be appended; the build of the level goes
/// on either way.
bool AppendValues(const char* script);

/// What the appender has written in this run, for the message of a build
/// that stops: "nothing was written", or that and the scripts that got lines.
const char* WrittenSoFar();
/// The scripts whose lines could not be appended in this run, quoted and
/// listed ("" when there are none).
const char* UnsavedScripts();

/// Forgets the scripts written and not written, as at program start.
void ResetAppender();
