// The build driver: the command line, the chain of level scripts, the output.
#include "driver/driver.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "driver/chain.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/append.h"

// Turns a command line into one build and its exit status. The arguments are read into a
// ChainOptions, BuildChain runs on it and fills a ChainResult, and that result becomes one closing
// line and a number. A negative status from the reading step is the signal to build; 0 or 2 ends
// the run before the chain is started. The working directory is shared state: -C changes it during
// the reading, so it is put back at the end of the run.
const char kCheckNote[] =
    "--check picks no positions: the level is checked with the positions its script gives";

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

// A process can be started with an empty argument list, so both the count and the pointer are
// tested before use.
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
  // The finished text goes through "%s", so that a percent sign in a name the user typed is not
  // read as a format. Text beyond 511 characters was cut off above.
  ReportAt(nullptr, Severity::kError, "%s", text);
  Report("Usage : piblev [--strict] [--check] [-C DIR] <script filename> <output file>\n");
  Report("Try \"piblev --help\" for more.\n");
  FlushConsole();
  return 2;
}

// Walks the arguments once, left to right. Names, check, pick and the note reach `options` only
// after the whole line proved valid, while strict and the -C directory take effect as they are
// met, even if a later argument is refused.
int ReadCommandLine(int ArgCount, char** Args, ChainOptions* options) {
  const char* program = ProgramName(ArgCount, Args);
  const char* names[2] = {};
  int count = 0;
  bool optionsEnd = false;
  bool check = false;
  for (int i = 1; i < ArgCount; ++i) {
    const char* arg = Args[i];
    // A lone dash and an empty argument count as names. After `--` the rest do too: in `piblev --
    // -a.txt out` the script is -a.txt.
    if (optionsEnd || arg[0] != '-' || arg[1] == '\0') {
      // The test keeps the write inside the array; a third name is counted but not stored, and
      // ends the reading.
      if (count < 2) names[count] = arg;
      if (++count == 3)
        return UsageError("one name too many: \"%s\" (a script and an output file)", Shorten(arg));
      continue;
    }
    if (!std::strcmp(arg, "--")) {
      optionsEnd = true;
    } else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      // Ends the reading at once: a mistake in a later argument goes unreported.
      PrintHelp(program);
      return 0;
    } else if (!std::strcmp(arg, "--version")) {
      Print("piblev %s\n", kVersion);
      return 0;
    } else if (!std::strcmp(arg, "--strict")) {
      options->strict = true;
    } else if (!std::strcmp(arg, "--check")) {
      check = true;
    } else if (!std::strcmp(arg, "-C")) {
      if (i + 1 == ArgCount) return UsageError("-C needs a directory");
      // Takes the next argument whatever it looks like: `-C --check` asks for a directory called
      // --check.
      const char* directory = Args[++i];
      if (!ChangeDirectory(directory)) {
        ReportAt(nullptr, Severity::kError, "can't work in the directory \"%s\": %s",
                 Shorten(directory), std::strerror(errno));
        FlushConsole();
        return 2;
      }
      ShowNamesFrom(directory);
    } else if (!std::strcmp(arg, "--render")) {
      // The watch takes --render away before its builds read the line.
      return UsageError(
          "--render needs --watch: it renders the sheets after each build of the watch (piblev "
          "--watch --render DIR <script> <output>)");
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
  if (count == 1 && !check)
    return UsageError("no output file is given after the script \"%s\"", Shorten(names[0]));
  options->script = names[0];
  // Null when a check was given just a script; FinishBuild then leaves the file name out of its
  // failure line.
  options->output = names[1];
  options->check = check;
  options->pick = !check;
  if (check) options->unpickedNote = kCheckNote;
  return -1;
}

// Zero takes the plural: "0 warnings", "1 warning", "2 warnings".
static const char* Plural(long count) { return count == 1 ? "" : "s"; }

int FinishBuild(const ChainOptions& options, const ChainResult& result) {
  const int warnings = result.warnings;
  if (!result.built) {
    // Here the output is already in place, so the line must not say that nothing was written; the
    // status is 1 all the same.
    if (result.placed)
      Report("piblev: wrote \"%s\", but not durably: %s (%d warning%s)\n",
             Shorten(ShownName(options.output), 120), result.reason, warnings, Plural(warnings));
    else if (options.output)
      Report("piblev: nothing written to \"%s\": %s (%d warning%s)\n",
             Shorten(ShownName(options.output), 120), result.reason, warnings, Plural(warnings));
    else
      Report("piblev: nothing written: %s (%d warning%s)\n", result.reason, warnings,
             Plural(warnings));
    FlushConsole();
    return 1;
  }
  // Tested before the lost picks: a check runs with `pick` off, and its line must not claim a
  // written file.
  if (options.check) {
    Report(
        "piblev: checked %d level%s, nothing written: the file would be %ld bytes, with room "
        "for %ld more bytes in the pack; %d warning%s\n",
        result.levels, Plural(result.levels), result.fileSize, result.room, warnings,
        Plural(warnings));
    FlushConsole();
    return 0;
  }
  const bool lost = result.picksLost;
  Report(
      "piblev: wrote \"%s\": %d level%s, %ld bytes, with room for %ld more bytes in the pack; "
      "%d warning%s%s%s%s\n",
      Shorten(ShownName(options.output), 120), result.levels, Plural(result.levels),
      result.fileSize, result.room, warnings, Plural(warnings),
      lost ? "; the positions picked for " : "", lost ? UnsavedScripts() : "",
      lost ? " were not saved" : "");
  FlushConsole();
  return lost ? kPicksNotSaved : 0;
}

int RunBuilder(int ArgCount, char** Args) {
  ResetBuildState();
  ChainOptions options;
  int status = ReadCommandLine(ArgCount, Args, &options);
  if (status < 0) {
    ChainResult result;
    // The return value can be dropped, since FinishBuild reads `result.built`.
    BuildChain(options, &result);
    status = FinishBuild(options, result);
  }
  // Reached on every path, because -C may have taken effect before --help or a refused argument
  // ended the reading.
  RestoreDirectory();
  return status;
}
