// The build driver: the command line, the chain of level scripts, the output.
#include "driver/driver.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "compress/selftest.h"
#include "core/level.h"
#include "core/piblev.h"
#include "core/stop.h"
#include "output/tifile.h"
#include "platform/platform.h"
#include "pointer/picking.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/append.h"
#include "script/script.h"
#include "vga.h"

const char kVersion[] = PIBLEV_VERSION;

// Scripts already built in this run, to stop a chain that comes back on itself.
constexpr int kMaxRemembered = 4096;
static FileIdentity Built[kMaxRemembered];
static int BuiltCount;

static void PrintHelp(const char* program) {
  Print(
      "Usage : %s [options] <script filename> <output file>\n"
      "\n"
      "Builds the PibblerZ levels of a chain of level scripts, starting with the\n"
      "given script and following each script's `next`, into one TI-86 string\n"
      "variable file that link software sends to the calculator.\n"
      "A script with `generate` lets you place doors, exits and flames with the mouse.\n"
      "\n"
      "  --strict   treat warnings as errors: stop after reading the first script\n"
      "             that has any, with status 1, and write nothing\n"
      "  --check    read, import and compress every level and report, but write\n"
      "             nothing and pick no positions; the output file may be left out\n"
      "  -C DIR     work in DIR: scripts, pictures and the output are found from there\n"
      "  --watch    build, then build again each time a script of the chain or a\n"
      "             picture it names changes, until Ctrl-C; positions are not picked\n"
      "  --render DIR  with --watch: pibpack's sheets of each good build into DIR\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "  --         end of the options: what follows are file names\n"
      "\n"
      "A script whose name starts with a dash can be given as ./NAME or after --.\n"
      "Problems in the scripts are shown on standard error as FILE:LINE:COLUMN: lines;\n"
      "the last line there sums the build up.\n"
      "Exit status: 0 built (or checked), 1 failed, 2 wrong command line, 3 built but\n"
      "positions picked with the mouse could not be saved in their script.\n",
      program);
}

static const char* ProgramName(int ArgCount, char** Args) {
  return ArgCount > 0 && Args[0] ? Args[0] : "piblev";
}

// A wrong command line: what is wrong, how it should look. Status 2.
__attribute__((format(printf, 1, 2))) static int UsageError(const char* format, ...) {
  char text[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  ReportAt(nullptr, Severity::kError, "%s", text);
  Report("Usage : piblev [--strict] [--check] [-C DIR] <script filename> <output file>\n");
  Report("Try \"piblev --help\" for more.\n");
  FlushConsole();
  return 2;
}

struct CommandLine {
  const LevelSteps* steps = nullptr;  // how each level is read, when the caller says
  const char* script = nullptr;
  const char* output = nullptr;  // null with --check alone
  bool check = false;
};

// Reads the options and the two names. Returns -1 when the build is to run,
// else the exit status to end with.
static int ReadCommandLine(int ArgCount, char** Args, CommandLine& line) {
  const char* program = ProgramName(ArgCount, Args);
  const char* names[2] = {};
  int count = 0;
  bool optionsEnd = false;
  for (int i = 1; i < ArgCount; ++i) {
    const char* arg = Args[i];
    if (optionsEnd || arg[0] != '-' || arg[1] == '\0') {
      if (count < 2) names[count] = arg;
      if (++count == 3)
        return UsageError("one name too many: \"%s\" (a script and an output file)", Shorten(arg));
      continue;
    }
    if (!std::strcmp(arg, "--")) {
      optionsEnd = true;
    } else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      PrintHelp(program);
      return 0;
    } else if (!std::strcmp(arg, "--version")) {
      Print("piblev %s\n", kVersion);
      return 0;
    } else if (!std::strcmp(arg, "--strict")) {
      SetStrict(true);
    } else if (!std::strcmp(arg, "--check")) {
      line.check = true;
    } else if (!std::strcmp(arg, "-C")) {
      if (i + 1 == ArgCount) return UsageError("-C needs a directory");
      const char* directory = Args[++i];
      if (!ChangeDirectory(directory)) {
        ReportAt(nullptr, Severity::kError, "can't work in the directory \"%s\": %s",
                 Shorten(directory), std::strerror(errno));
        FlushConsole();
        return 2;
      }
      ShowNamesFrom(directory);
    } else {
      return UsageError(
          "unknown option \"%s\" (a file whose name starts with a dash can be "
          "given as ./%s)",
          Shorten(arg), Shorten(arg));
    }
  }
  if (count == 0) {
    Print("Usage : %s <script filename>\n", program);
    Report("Try \"piblev --help\" for the options.\n");
    FlushConsole();
    return 2;
  }
  if (count == 1 && !line.check)
    return UsageError("no output file is given after the script \"%s\"", Shorten(names[0]));
  line.script = names[0];
  line.output = names[1];
  return -1;
}

// True when the script just opened was built before in this chain.
static bool SeenBefore(const FileIdentity& identity) {
  for (int i = 0; i < BuiltCount; ++i)
    if (Built[i] == identity) return true;
  if (BuiltCount < kMaxRemembered) Built[BuiltCount++] = identity;
  return false;
}

// Opens the next script of the chain as In; false (reported) when it can't be built.
static bool OpenScript() {
  InputStatus info{};
  In = OpenInputFile(Next, "rb", &info);
  // The reader takes the script in blocks of its own; a buffer of the
  // stream's would only cost a look at the file and a copy.
  if (In) std::setvbuf(In, nullptr, _IONBF, 0);
  if (!In) {
    int error = errno;
    Print("File not found : \"%s\"\n", Next);
    ReportCantOpen(Next, error);
    return false;
  }
  if (IsOutputFile(info.identity)) {
    ReportAt(StatementOf(Next), Severity::kError, "the script \"%s\" is the output file",
             Shorten(Next));
    return false;
  }
  if (SeenBefore(info.identity)) {
    ReportAt(StatementOf(Next), Severity::kError,
             "the script \"%s\" comes again in the chain, which would never end", Shorten(Next));
    return false;
  }
  SetScriptName(Next);
  return true;
}

// The level's statements and pictures; the screen goes back to text mode at
// once unless its positions are to be picked.
static BYTE ReadAndImport() {
  BYTE generate = Process();
  if (!Stopped() && !generate) vga_setmode(kTextMode);
  return generate;
}

// Set when a level's picks were to be saved and could not be: the pack is
// still built, and the status tells.
static bool PicksLost;

static bool PickAndOffer(const char* script, const char* appendTo) {
  if (!PickPositions(script)) return false;
  if (!AppendValues(appendTo)) PicksLost = true;
  return true;
}

const LevelSteps kBuildSteps = {ReadAndImport, PickAndOffer};

// A check reads and imports but picks nothing: the script's own positions count.
static BYTE ReadForCheck() {
  BYTE generate = Process();
  if (Stopped()) return 0;
  vga_setmode(kTextMode);
  if (generate) {
    ScriptLocation where = InScript(GenerateStatement());
    ReportAt(&where, Severity::kNote,
             "--check picks no positions: the level is checked with the positions its script "
             "gives");
  }
  return generate;
}

const LevelSteps kCheckSteps = {ReadForCheck, nullptr};

static void CloseScript() {
  if (In) std::fclose(In);
  In = nullptr;
}

static const char* Plural(long count) { return count == 1 ? "" : "s"; }

// The run's last line when nothing was written: why not. Returns `status`.
__attribute__((format(printf, 3, 4))) static int Fail(int status, const CommandLine& line,
                                                      const char* format, ...) {
  CloseScript();
  DiscardOutput();
  char why[512];
  va_list values;
  va_start(values, format);
  std::vsnprintf(why, sizeof why, format, values);
  va_end(values);
  int warnings = WarningCount();
  if (line.output)
    Report("piblev: nothing written to \"%s\": %s (%d warning%s)\n",
           Shorten(ShownName(line.output), 120), why, warnings, Plural(warnings));
  else
    Report("piblev: nothing written: %s (%d warning%s)\n", why, warnings, Plural(warnings));
  FlushConsole();
  return status;
}

// Why the build of level `level` from `script` stopped.
static int LevelFailed(const CommandLine& line, int level, const char* script) {
  if (WarningsStop())
    return Fail(1, line, "--strict, and \"%s\" has warnings", Shorten(ShownName(script), 100));
  return Fail(1, line, "the build stopped at level %d, \"%s\"", level,
              Shorten(ShownName(script), 100));
}

// Builds what the command line says, in the directory it says.
static int Build(const CommandLine& line) {
  const char* output = line.output;
  if (!line.check && !CreateOutput(output)) {
    int error = errno;
    Print("File can't be created : %s\n", output);
    Report("Error : %s\n", OutputFailure(error));
    return Fail(1, line, "it can't be created");
  }
  if (vga_init() != 0) {
    Print("Fatal error : Couldn't load SVGALIB :(\n\r");
    return Fail(1, line, "the display layer can't be started");
  }
  vga_setmode(kTextMode);
  Print("PibblerZ level creator by Created by the piblev developers (piblev %s)\n\n\r", kVersion);
  std::memset(Name, 0, sizeof Name);
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  if (std::strlen(line.script) + 1 > sizeof Next) {
    ReportAt(nullptr, Severity::kError,
             "the script name \"%s\" is too long (%zu characters, at most %zu)",
             Shorten(line.script), std::strlen(line.script), sizeof Next - 1);
    return Fail(1, line, "the script name is too long");
  }
  std::strcpy(Next, line.script);
  const LevelSteps& steps = line.steps ? *line.steps : line.check ? kCheckSteps : kBuildSteps;
  int levels = 0;
  for (int level = 1;; ++level) {
    char script[kFileNameSize];
    std::memcpy(script, Next, sizeof script);
    if (!OpenScript())
      return Fail(1, line, "the script \"%s\" of level %d can't be built",
                  Shorten(ShownName(script), 100), level);
    if (!BuildLevel(level, script, script, steps) || WarningsStop())
      return LevelFailed(line, level, script);
    levels = level;
    if (!Next[0]) break;
  }
  BufO[AtO] = 0;
  AtO = static_cast<SWORD>(AtO + 1);
  const WORD packLength = static_cast<WORD>(AtO);
  const long fileSize = kFileOverhead + packLength;
  const long room = kPackLimit - packLength;
  const int warnings = WarningCount();
  if (line.check) {
    if (!RunSelfTest()) return Fail(1, line, "the pack does not decode to its levels");
    Report(
        "piblev: checked %d level%s, nothing written: the file would be %ld bytes, with room "
        "for %ld more bytes in the pack; %d warning%s\n",
        levels, Plural(levels), fileSize, room, warnings, Plural(warnings));
    FlushConsole();
    return 0;
  }
  WritePackFile();
  if (!RunSelfTest()) return Fail(1, line, "the pack does not decode to its levels");
  // A write that failed (a full disk) is told as it is, not as a checksum
  // that doesn't match.
  if (!FinishOutput()) {
    Report("Error : Can't write \"%s\": %s\n", Shorten(output), std::strerror(errno));
    return Fail(1, line, "writing it failed");
  }
  switch (ConfirmChecksum(output)) {
    case Confirmation::kConfirmed:
      break;
    case Confirmation::kUnreadable:
      return Fail(1, line, "it can't be read back to confirm its checksum");
    case Confirmation::kDiffers:
      return Fail(1, line, "the file read back does not hold the checksum written");
  }
  if (!CommitOutput()) {
    Report("Error : Can't put the new pack in place of \"%s\": %s\n", Shorten(output),
           std::strerror(errno));
    return Fail(1, line, "it can't be put in place");
  }
  Report(
      "piblev: wrote \"%s\": %d level%s, %ld bytes, with room for %ld more bytes in the pack; "
      "%d warning%s%s%s%s\n",
      Shorten(ShownName(output), 120), levels, Plural(levels), fileSize, room, warnings,
      Plural(warnings), PicksLost ? "; the positions picked for " : "",
      PicksLost ? UnsavedScripts() : "", PicksLost ? " were not saved" : "");
  FlushConsole();
  return PicksLost ? kPicksNotSaved : 0;
}

int RunBuilder(int ArgCount, char** Args, const LevelSteps* steps) {
  // Each level clears its record (BuildLevel), so --help and --version never
  // touch its pages.
  ResetBuildFields();
  ResetPicking();
  ResetAppender();
  PicksLost = false;
  BuiltCount = 0;
  CommandLine line;
  line.steps = steps;
  int status = ReadCommandLine(ArgCount, Args, line);
  if (status < 0) status = Build(line);
  RestoreDirectory();
  return status;
}
