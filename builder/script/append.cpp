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

// CR LF when the script's first line ends so, LF otherwise.
static const char* LineEnding(const char* name) {
  std::FILE* script = std::fopen(name, "rb");
  if (!script) return "\n";
  int previous = 0, c;
  while ((c = std::fgetc(script)) != EOF && c != '\n') previous = c;
  std::fclose(script);
  return c == '\n' && previous == '\r' ? "\r\n" : "\n";
}

static bool Append(const char* name) {
  const char* eol = LineEnding(name);
  int length = std::snprintf(
      Block, sizeof Block,
      "%s; The following commands have been added by the Pibbler Level creator%s", eol, eol);
  for (const AppendedSlot& line : kAppended)
    length += std::snprintf(Block + length, sizeof Block - length, "%s = %d%s",
                            ScriptVal[line.slot], BufI[kParams + line.slot] & line.mask, eol);
  bool cutBack = true;
  if (AppendWhole(name, Block, static_cast<unsigned>(length), &cutBack)) {
    Remember(Saved, name);
    return true;
  }
  int error = errno;
  Remember(Unsaved, name);
  if (cutBack)
    Report("Error : Can't append the new values to \"%s\": %s; nothing was appended\n",
           Shorten(ShownName(name)), std::strerror(error));
  else
    Report(
        "Error : Can't append the new values to \"%s\": %s; it could not be cut back, so its "
        "end may hold part of them\n",
        Shorten(ShownName(name)), std::strerror(error));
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
  if (In) std::fclose(In);
  In = nullptr;
  if (answer != 'y' && answer != 'Y') return true;
  Print("\n\rMake sure to remove the 'Generate' command and duplicates if present\n\r");
  return Append(script);
}
