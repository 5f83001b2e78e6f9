// The script value appender: 14 statements after a comment header, in the
// line ending that the script itself uses.
#include "append.h"

#include <cerrno>
#include <cstring>

#include "console.h"
#include "piblev.h"
#include "platform.h"
#include "script.h"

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

// CR LF when the script's first line ends so, LF otherwise.
static const char* LineEnding(const char* name) {
  std::FILE* script = std::fopen(name, "rb");
  if (!script) return "\n";
  int previous = 0, c;
  while ((c = std::fgetc(script)) != EOF && c != '\n') previous = c;
  std::fclose(script);
  return c == '\n' && previous == '\r' ? "\r\n" : "\n";
}

static void Append(const char* name) {
  const char* eol = LineEnding(name);
  In = OpenAppendFile(name);
  if (!In) {
    Report("Error : Can't append the new values to \"%s\": %s\n", Shorten(name),
           std::strerror(errno));
    return;
  }
  std::fprintf(In, "%s; The following commands have been added by the Pibbler Level creator%s", eol,
               eol);
  for (const AppendedSlot& line : kAppended)
    std::fprintf(In, "%s = %d%s", ScriptVal[line.slot], BufI[kParams + line.slot] & line.mask, eol);
  bool failed = std::ferror(In) != 0;
  int error = errno;
  if (std::fclose(In) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  In = nullptr;
  if (failed)
    Report("Error : Can't append the new values to \"%s\": %s\n", Shorten(name),
           std::strerror(error));
}

void AppendValues(const char* firstScript) {
  Print("Would you like to save theses the new values in the script file? [Y/N]");
  FlushConsole();
  char answer = 0;
  if (std::fscanf(AnswerInput ? AnswerInput : stdin, "%c", &answer) != 1) answer = 0;
  if (In) std::fclose(In);
  In = nullptr;
  if (answer != 'y' && answer != 'Y') return;
  Print("\n\rMake sure to remove the 'Generate' command and duplicates if present\n\r");
  Append(firstScript);
}
