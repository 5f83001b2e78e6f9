// Messages about places in the scripts, in the compilers' form
// "FILE:LINE:COLUMN: warning: TEXT", the warning count and the strict mode.
#pragma once

#include "core/piblev.h"
#include "script/scan.h"

enum class Severity { kError, kWarning, kNote };

/// A place in a script of the chain: the script's name as the chain gives it,
/// its line and column (from 1; line 0: the script as a whole).
struct ScriptLocation {
  char script[kFileNameSize];
  unsigned long line;
  unsigned long column;
};

/// Names the script being read, for the lines about it.
void SetScriptName(const char* name);
/// The script being read, as SetScriptName named it.
const char* ScriptName();
/// The place `at` in the script being read.
ScriptLocation InScript(const TextPosition& at);

/// A message about a place in a script, as data.
struct Diagnostic {
  Severity severity;
  const ScriptLocation* where;  ///< null: about the build as a whole
  const char* text;             ///< the message, without place, kind or line end
};

/// Makes ReportAt hand each message to `hear` as well (null: to nobody).
void ListenToDiagnostics(void (*hear)(void* context, const Diagnostic& diagnostic), void* context);

/// Prints "FILE:LINE:COLUMN: error|warning|note: TEXT" on standard error for
/// `where`; "FILE: ..." when its line is 0, "piblev: ..." when `where` is
/// null. TEXT is formatted as printf does; the line end is added. Counts
/// every warning.
void ReportAt(const ScriptLocation* where, Severity severity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Remembers where the statement that gave `field` (Look, Hard, Wave or
/// Next) its value stands in the script being read.
void RememberStatement(const char* field, const TextPosition& at);
/// Forgets the statements behind Look, Hard and Next, which each script
/// names afresh; Wave's is kept, as the field itself is.
void ForgetStatements();
/// Where the statement stands that gave `field` (Look, Hard, Wave or Next)
/// its value: for Wave that may be a statement of an earlier script of the
/// chain, for Next it is the script before the one being opened. Null when
/// no statement did (the field is empty, or came from the command line).
/// This is the place to name in a message about a picture or script, and a
/// picture's warning goes through ReportAt so that it counts (and stops a
/// strict build after its level):
///   ReportAt(StatementOf(Look), Severity::kWarning, "\"%s\": ...", Look)
const ScriptLocation* StatementOf(const char* field);

/// After a failed open of the file named by `field` (Look, Hard, Wave or
/// Next) with `error` (an errno value): names the statement that named the
/// file, the directory a relative name was looked for in and the reason.
void ReportCantOpen(const char* field, int error);

/// Shows file names as seen from where the program was started: the names
/// in the lines above are relative to `directory` (as -C gives it), which
/// is itself relative to the directories given before it.
void ShowNamesFrom(const char* directory);
/// `name` as seen from where the program was started (a static buffer).
const char* ShownName(const char* name);

/// Warnings reported since the count was last reset.
int WarningCount();
/// Makes warnings stop the build (WarningsStop).
void SetStrict(bool strict);
/// True when the build must stop because it is strict and has warnings.
bool WarningsStop();
/// Zeroes the count, forgets every statement and the script's name, and
/// leaves the strict mode, as at program start.
void ResetDiagnostics();
/// Forgets the directories ShowNamesFrom was given, as at program start.
void ResetShownNames();
