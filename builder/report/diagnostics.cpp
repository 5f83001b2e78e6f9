// Messages about places in the scripts, the warning count and the strict mode.
#include "report/diagnostics.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "platform/platform.h"
#include "report/console.h"

// Turns messages about scripts into lines with a place, counts the warnings and remembers which
// statement named each picture or following script. RememberStatement stores the current script's
// name and position in a slot, StatementOf reads it back, and ReportCantOpen uses it for its error
// and a possible note. These messages go through ReportAt, which counts, calls the listener and
// prints. SetScriptName has to come before RememberStatement, because a location copies the name
// that is current at that moment.
static char CurrentScript[kFileNameSize];
static void (*Listener)(void* context, const Diagnostic& diagnostic);
static void* ListenerContext;

void ListenToDiagnostics(void (*hear)(void* context, const Diagnostic& diagnostic), void* context) {
  Listener = hear;
  ListenerContext = context;
}
static int Warnings;
static bool StrictMode;

// The statements behind Look, Hard, Wave and Next; line 0 where none.
static ScriptLocation LookStatement, HardStatement, WaveStatement, NextStatement;

// The directories given with -C, joined: what names are relative to.
static char ShownDirectory[PATH_MAX];

// Cut to the array, as a name that long is cut everywhere else.
static void CopyName(char (&to)[kFileNameSize], const char* from) {
  std::size_t length = strnlen(from, sizeof to - 1);
  std::memcpy(to, from, length);
  to[length] = '\0';
}

void SetScriptName(const char* name) { CopyName(CurrentScript, name); }

const char* ScriptName() { return CurrentScript[0] ? CurrentScript : "(script)"; }

ScriptLocation InScript(const TextPosition& at) {
  ScriptLocation where;
  // The name is copied, so a stored location still names its own script after SetScriptName moves
  // on to another.
  CopyName(where.script, ScriptName());
  where.line = at.line;
  where.column = at.column;
  return where;
}

static const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      break;
  }
  return "note";
}

void ReportAt(const ScriptLocation* where, Severity severity, const char* format, ...) {
  // One buffer serves every call: text past 1023 characters is cut, and a listener that keeps the
  // message must copy it before the next call.
  static char text[1024];
  va_list values;
  va_start(values, format);
  // Formatting comes before the ShownName calls below, so an argument may itself point into
  // ShownName's static buffer.
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  if (severity == Severity::kWarning) ++Warnings;
  if (Listener) Listener(ListenerContext, {severity, where, text});
  const char* kind = SeverityName(severity);
  if (!where)
    Report("piblev: %s: %s\n", kind, text);
  else if (where->line == 0)
    Report("%s: %s: %s\n", ShownName(where->script), kind, text);
  else
    Report("%s:%lu:%lu: %s: %s\n", ShownName(where->script), where->line, where->column, kind,
           text);
}

static ScriptLocation* StatementSlot(const char* field) {
  // Fields are told apart by address, not by content: callers must pass the global array itself,
  // as a copy of its text finds no slot.
  if (field == Look) return &LookStatement;
  if (field == Hard) return &HardStatement;
  if (field == Wave) return &WaveStatement;
  if (field == Next) return &NextStatement;
  return nullptr;
}

void RememberStatement(const char* field, const TextPosition& at) {
  if (ScriptLocation* slot = StatementSlot(field)) *slot = InScript(at);
}

void ForgetStatements() {
  LookStatement.line = 0;
  HardStatement.line = 0;
  NextStatement.line = 0;
}

const ScriptLocation* StatementOf(const char* field) {
  const ScriptLocation* slot = StatementSlot(field);
  return slot && slot->line ? slot : nullptr;
}

// The keyword that fills `field`.
static const char* KeywordOf(const char* field) {
  if (field == Look) return "lookbmp";
  if (field == Hard) return "hardbmp";
  if (field == Wave) return "animbmp";
  return "next";
}

// After a name that is not found from the working directory: a note when the
// folder of the script that names it holds it, since names in a script are
// not found from its own folder.
static void SuggestScriptFolder(const ScriptLocation* where, const char* name) {
  const std::size_t folder = FolderLength(where->script);
  if (!folder) return;
  static char folderName[kFileNameSize];
  std::memcpy(folderName, where->script, folder);
  folderName[folder] = '\0';
  const char last = folderName[folder - 1];
  static char beside[2 * kFileNameSize];
  // The separator is added only when missing: folder "a" and folder "a/" both give "a/name".
  std::snprintf(beside, sizeof beside, "%s%s%s", folderName, last == '/' || last == '\\' ? "" : "/",
                name);
  InputFile file;
  if (!OpenInput(beside, &file)) return;
  CloseInput(&file);
  static char shownBeside[PATH_MAX + 2 * kFileNameSize];
  // Copied out because the next ShownName call may overwrite the same static buffer.
  std::snprintf(shownBeside, sizeof shownBeside, "%s", ShownName(beside));
  const char* shownFolder = ShownName(folderName);
  // A folder with a space is quoted so that it stays one argument after -C.
  const char* quote = std::strchr(shownFolder, ' ') ? "\"" : "";
  ReportAt(where, Severity::kNote,
           "\"%s\" is there: names in a script are found from the working directory; work in the "
           "script's folder with -C %s%s%s",
           shownBeside, quote, shownFolder, quote);
}

void ReportCantOpen(const char* field, int error) {
  const char* keyword = KeywordOf(field);
  const ScriptLocation* where = StatementOf(field);
  if (!field[0]) {
    // Nothing named it: the script being read is the one to mend.
    ScriptLocation script{};
    // The location's line stays 0, so the error names the script without a line or column.
    CopyName(script.script, ScriptName());
    ReportAt(&script, Severity::kError, "the script names no %s picture%s", keyword,
             field == Wave ? ", and no earlier script of the chain did" : "");
    return;
  }
  char what[32];
  if (field != Next)
    std::snprintf(what, sizeof what, "the %s picture", keyword);
  else
    std::snprintf(what, sizeof what, where ? "the next script" : "the script");
  const char* shown = Shorten(field);
  if (IsAbsolutePath(field))
    ReportAt(where, Severity::kError, "can't open %s \"%s\": %s", what, shown,
             std::strerror(error));
  else
    ReportAt(where, Severity::kError, "can't open %s \"%s\" (looked for in %s): %s", what, shown,
             WorkingDirectory(), std::strerror(error));
  // The hint fits only a relative name that a statement gave and that does not exist; other errors
  // would not be cured by changing folder.
  if (where && error == ENOENT && !IsAbsolutePath(field)) SuggestScriptFolder(where, field);
}

void ShowNamesFrom(const char* directory) {
  // An absolute directory replaces what was joined so far: "a" then "b" gives "a/b", and "/c"
  // after that gives "/c".
  if (IsAbsolutePath(directory) || !ShownDirectory[0]) {
    std::snprintf(ShownDirectory, sizeof ShownDirectory, "%s", directory);
  } else {
    std::size_t used = std::strlen(ShownDirectory);
    std::snprintf(ShownDirectory + used, sizeof ShownDirectory - used, "/%s", directory);
  }
}

const char* ShownName(const char* name) {
  static char shown[PATH_MAX + kFileNameSize];
  // In this case the caller's own pointer comes back, not the static buffer.
  if (!ShownDirectory[0] || IsAbsolutePath(name)) return name;
  std::size_t length = std::strlen(ShownDirectory);
  const char* slash = length && ShownDirectory[length - 1] == '/' ? "" : "/";
  std::snprintf(shown, sizeof shown, "%s%s%s", ShownDirectory, slash, name);
  return shown;
}

int WarningCount() { return Warnings; }

void SetStrict(bool strict) { StrictMode = strict; }

// The count runs on from script to script until ResetDiagnostics, so an earlier script's warning
// still counts here.
bool WarningsStop() { return StrictMode && Warnings > 0; }

void ResetDiagnostics() {
  CurrentScript[0] = '\0';
  Warnings = 0;
  StrictMode = false;
  // The listener and the shown directory are left alone; ResetShownNames clears the latter.
  LookStatement = HardStatement = WaveStatement = NextStatement = ScriptLocation{};
}

void ResetShownNames() { ShownDirectory[0] = '\0'; }
