// The script value appender: the picked positions as statements in a script.
#pragma once

#include <cstdio>

/// Where the answer to the appender's question comes from; standard input
/// when null (tests point it elsewhere).
extern std::FILE* AnswerInput;

/// Asks whether to keep the picked positions, closes the level's script In,
/// and on "y" or "Y" appends them to the script `firstScript`. A script that
/// can't be appended to is reported and the build goes on.
void AppendValues(const char* firstScript);
