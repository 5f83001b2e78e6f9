// The script value appender: 14 statements after a comment header, in the
// line ending that the script itself uses, appended whole or not at all.
#include "script/append.h"

#include <cerrno>
#include <cstring>

#include "core/piblev.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/script.h"

std::FILE* AnswerInput = nullptr;

// The slots written, in order; y bytes lose the door direction bit.
struct AppendedSlot {
  BYTE slot;
  BYTE mask;
};
constexpr AppendedSlot kAppended[14] = {
    {kStartX1, 255}, {kStartY1, 127}, {kEndX1, 255},   {kEndY1, 127},   {kStartX2, 255},
    {kStartY2, 127}, {kEndX2, 255},   {kEndY2, 127},   {kFlameX1, 255}, {kFlameY1, 127},
    {kFlameX2, 255}, {kFlameY2, 127}, {kFlameX3, 255}, {kFlameY3, 127},
};

// The header and 14 lines of at most "flamex1 = 255\r\n" fit many times over.
static char Block[512];

// Scripts named in a message: the first few by name, then how many more.
constexpr int kNamesShown = 3;
struct ScriptList {
  int count;
  char names[kNamesShown][64];
};
static ScriptList Saved, Unsaved;

static void Remember(ScriptList& list, const char* name) {
  if (list.count < kNamesShown)
    std::snprintf(list.names[list.count], sizeof list.names[0], "%s", Shorten(ShownName(name)));
  ++list.count;
}

// "\"a\"", "\"a\" and \"b\"", "\"a\", \"b\" and \"c\"", "\"a\", \"b\", \"c\" and 2 more".
static const char* Listed(const ScriptList& list, char (&text)[320]) {
  int shown = list.count < kNamesShown ? list.count : kNamesShown;
  int used = 0;
  text[0] = '\0';
  for (int i = 0; i < shown; ++i) {
    const char* joint = i == 0 ? "" : i + 1 == list.count ? " and " : ", ";
    used += std::snprintf(text + used, sizeof text - used, "%s\"%s\"", joint, list.names[i]);
  }
  if (list.count > shown)
    std::snprintf(text + used, sizeof text - used, " and %d more", list.count - shown);
  return text;
}

const char* WrittenSoFar() {
  static char text[400];
  if (Saved.count == 0) return "nothing was written";
  char names[320];
  std::snprintf(text, sizeof text, "nothing was written but the positions saved to %s",
                Listed(Saved, names));
  return text;
}

const char* UnsavedScripts() {
  static char names[320];
  return Listed(Unsaved, names);
}

void ResetAppender() {
  std::memset(&Saved, 0, sizeof Saved);
  std::memset(&Unsaved, 0, sizeof Unsaved);
}

// CR LF when the script's first line ends so, LF otherwise. Read from the
// stream the build read, so that no name is opened again (the name may lead
// to a pipe by now, whose open would wait for a writer).
static const char* LineEnding(std::FILE* script) {
  if (!script || std::fseek(script, 0, SEEK_SET) != 0) return "\n";
  char previous = 0;
  std::size_t got;
  while ((got = std::fread(Block, 1, sizeof Block, script)) > 0)
    for (std::size_t i = 0; i < got; previous = Block[i++])
      if (Block[i] == '\n') return previous == '\r' ? "\r\n" : "\n";
  return "\n";
}

// Tells that the script saved as `name` is the builder's now, not its owner's.
static void ReportOwnerLost(const char* name) {
  ScriptLocation where{};
  std::snprintf(where.script, sizeof where.script, "%s", name);
  ReportAt(&where, Severity::kWarning,
           "the positions were saved, but the script is now yours: its owner and group could "
           "not be kept");
}

static bool Append(const char* name, const char* eol, const FileIdentity& read) {
  int length = std::snprintf(
      Block, sizeof Block,
      "%s; The following commands have been added by the Pibbler Level creator%s", eol, eol);
  for (const AppendedSlot& line : kAppended)
    length += std::snprintf(Block + length, sizeof Block - length, "%s = %d%s",
                            ScriptVal[line.slot], BufI[kParams + line.slot] & line.mask, eol);
  bool ownerKept = true;
  if (AppendWhole(name, read, Block, static_cast<unsigned>(length), &ownerKept)) {
    Remember(Saved, name);
    if (!ownerKept) ReportOwnerLost(name);
    return true;
  }
  int error = errno;
  Remember(Unsaved, name);
  Report("Error : Can't append the new values to \"%s\": %s; nothing was appended\n",
         Shorten(ShownName(name)), AppendFailure(error));
  return false;
}

// The first character of the next line; the rest of that line goes with it,
// so that "y" and Enter answer one question only. 0 at the end of the input.
static char ReadAnswer() {
  std::FILE* input = AnswerInput ? AnswerInput : stdin;
  int answer = std::fgetc(input);
  for (int c = answer; c != EOF && c != '\n';) c = std::fgetc(input);
  return answer == EOF ? 0 : static_cast<char>(answer);
}

bool AppendValues(const char* script) {
  Print("Would you like to save theses the new values in the script file? [Y/N]");
  FlushConsole();
  char answer = ReadAnswer();
  // The lines go to the file the build read, which the open script tells
  // (none, when it can't: then no file is taken for it).
  FileIdentity read{};
  if (!In || !StreamIdentity(In, &read)) read = {};
  const char* eol = answer == 'y' || answer == 'Y' ? LineEnding(In) : "\n";
  if (In) std::fclose(In);
  In = nullptr;
  if (answer != 'y' && answer != 'Y') return true;
  Print("\n\rMake sure to remove the 'Generate' command and duplicates if present\n\r");
  return Append(script, eol, read);
}
