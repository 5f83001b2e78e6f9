// A whole build of a chain of level scripts: the levels one after another,
// then the pack, its self-test and the file.
#include "driver/chain.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "compress/compress.h"
#include "compress/selftest.h"
#include "core/record.h"
#include "core/stop.h"
#include "driver/level.h"
#include "output/tifile.h"
#include "pointer/picking.h"
#include "script/append.h"
#include "vga.h"

const char kVersion[] = PIBLEV_VERSION;

// Scripts already built in this run, to stop a chain that comes back on itself.
constexpr int kMaxRemembered = 4096;
static FileIdentity Built[kMaxRemembered];
static int BuiltCount;

// Every part of the builder as at program start, but the directories that
// names are shown from, which a front end sets before a build.
static void ResetForBuild() {
  ClearRecordBuffer();
  ResetGlobals();
  ResetStop();
  ResetDiagnostics();
  ResetPackState();
  ResetSelfTest();
  ResetPicking();
  ResetAppender();
  BuiltCount = 0;
}

void ResetBuildState() {
  ResetForBuild();
  ResetShownNames();
}

// True when the script just opened was built before in this chain.
static bool SeenBefore(const FileIdentity& identity) {
  for (int i = 0; i < BuiltCount; ++i)
    if (Built[i] == identity) return true;
  if (BuiltCount < kMaxRemembered) Built[BuiltCount++] = identity;
  return false;
}

// A stream holding the script given in memory, read from its start.
static std::FILE* OpenMemoryScript(const MemoryScript& script) {
  std::FILE* file = std::tmpfile();
  if (!file) return nullptr;
  if (std::fwrite(script.bytes, 1, script.size, file) != script.size || std::fflush(file) != 0) {
    std::fclose(file);
    return nullptr;
  }
  std::rewind(file);
  return file;
}

// Opens the next script of the chain as In; false (reported) when it can't be built.
static bool OpenScript(const ChainOptions& options, int level) {
  InputStatus info{};
  const bool inMemory = level == 1 && options.memory;
  if (inMemory) {
    In = OpenMemoryScript(*options.memory);
    info.identity = options.memory->identity;
  } else {
    In = OpenInputFile(Next, "rb", &info);
  }
  // The reader takes the script in blocks of its own; a buffer of the
  // stream's would only cost a copy.
  if (In) std::setvbuf(In, nullptr, _IONBF, 0);
  if (!In) {
    int error = errno;
    Print("File not found : \"%s\"\n", Next);
    ReportCantOpen(Next, error);
    return false;
  }
  if (!inMemory && IsOutputFile(info.identity)) {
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

static void CloseScript() {
  if (In) std::fclose(In);
  In = nullptr;
}

// Ends a build that writes nothing: the script and the temporary output
// closed, `result` told why. Returns false.
__attribute__((format(PIBLEV_PRINTF, 2, 3))) static bool Fail(ChainResult* result,
                                                              const char* format, ...) {
  CloseScript();
  DiscardOutput();
  Out = nullptr;
  va_list values;
  va_start(values, format);
  std::vsnprintf(result->reason, sizeof result->reason, format, values);
  va_end(values);
  result->warnings = WarningCount();
  return false;
}

// Tells the front end how level `level` went.
static void TellLevel(const ChainOptions& options, int level, const char* script, bool built,
                      WORD start) {
  if (!options.level) return;
  LevelReport report{};
  report.number = level;
  report.script = script;
  report.built = built;
  report.look = Look;
  report.hard = Hard;
  report.wave = Wave;
  report.next = Next;
  report.record = BufI;
  report.streamStart = start;
  report.streamEnd = static_cast<WORD>(built ? AtO - 1 : start);
  options.level(options.context, report);
}

// The levels of the chain into the pack, its end byte after the last.
static bool BuildLevels(const ChainOptions& options, ChainResult* result) {
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  if (std::strlen(options.script) + 1 > sizeof Next) {
    ReportAt(nullptr, Severity::kError,
             "the script name \"%s\" is too long (%zu characters, at most %zu)",
             Shorten(options.script), std::strlen(options.script), sizeof Next - 1);
    return Fail(result, "the script name is too long");
  }
  std::strcpy(Next, options.script);
  for (int level = 1;; ++level) {
    char script[kFileNameSize];
    std::memcpy(script, Next, sizeof script);
    if (!OpenScript(options, level))
      return Fail(result, "the script \"%s\" of level %d can't be built",
                  Shorten(ShownName(script), 100), level);
    const WORD start = static_cast<WORD>(AtO);
    const bool built = BuildLevel(level, script, options, &result->picksLost) && !WarningsStop();
    TellLevel(options, level, script, built, start);
    if (!built) {
      if (WarningsStop())
        return Fail(result, "--strict, and \"%s\" has warnings", Shorten(ShownName(script), 100));
      return Fail(result, "the build stopped at level %d, \"%s\"", level,
                  Shorten(ShownName(script), 100));
    }
    result->levels = level;
    if (!Next[0]) break;
  }
  BufO[AtO] = 0;
  AtO = static_cast<SWORD>(AtO + 1);
  result->pack = BufO;
  result->packLength = static_cast<WORD>(AtO);
  result->fileSize = kFileOverhead + result->packLength;
  result->room = kPackLimit - result->packLength;
  return true;
}

// Warns of the earlier output's owner and group that the new file can't
// keep; false when that stops a strict build.
static bool KeepsOwners(const char* output) {
  const OwnershipLoss& loss = OutputOwnershipLoss();
  for (const char* lost : {loss.owner, loss.group})
    if (*lost) ReportAt(nullptr, Severity::kWarning, "the new \"%s\" %s", Shorten(output), lost);
  return !WarningsStop();
}

// Writes the pack file, checks it and puts it in place of the output.
static bool WriteOutput(const ChainOptions& options, ChainResult* result) {
  WritePackFile();
  if (!RunSelfTest()) return Fail(result, "the pack does not decode to its levels");
  // A write that failed (a full disk) is told as it is, not as a checksum
  // that doesn't match.
  if (!FinishOutput()) {
    Report("Error : Can't write \"%s\": %s\n", Shorten(options.output), std::strerror(errno));
    return Fail(result, "writing it failed");
  }
  switch (ConfirmChecksum(options.output)) {
    case Confirmation::kConfirmed:
      break;
    case Confirmation::kUnreadable:
      return Fail(result, "it can't be read back to confirm its checksum");
    case Confirmation::kDiffers:
      return Fail(result, "the file read back does not hold the checksum written");
  }
  if (!KeepsOwners(options.output))
    return Fail(result, "--strict, and the new file can't keep the earlier one's owner or group");
  const Commit commit = CommitOutput();
  Out = nullptr;  // closed as the file is put in place, or discarded
  switch (commit) {
    case Commit::kPlaced:
      return true;
    case Commit::kNotSynced:
      Report("Error : Can't sync the directory of \"%s\" after putting the new pack in place: %s\n",
             Shorten(options.output), std::strerror(errno));
      result->placed = true;
      return Fail(result, "its directory can't be synced, so a power cut may undo it");
    case Commit::kFailed:
      break;
  }
  Report("Error : Can't put the new pack in place of \"%s\": %s\n", Shorten(options.output),
         std::strerror(errno));
  return Fail(result, "it can't be put in place");
}

static bool Build(const ChainOptions& options, ChainResult* result) {
  const bool writes = options.output && !options.check;
  if (writes && !(Out = CreateOutput(options.output))) {
    int error = errno;
    Print("File can't be created : %s\n", options.output);
    Report("Error : %s\n", OutputFailure(error));
    return Fail(result, "it can't be created");
  }
  if (vga_init() != 0) {
    Print("Fatal error : Couldn't load SVGALIB :(\n\r");
    return Fail(result, "the display layer can't be started");
  }
  vga_setmode(kTextMode);
  Print("PibblerZ level creator by Created by the piblev developers (piblev %s)\n\n\r", kVersion);
  std::memset(Name, 0, sizeof Name);
  if (!BuildLevels(options, result)) return false;
  if (!writes) {
    if (!RunSelfTest()) return Fail(result, "the pack does not decode to its levels");
  } else if (!WriteOutput(options, result)) {
    return false;
  }
  result->warnings = WarningCount();
  result->built = true;
  return true;
}

bool BuildChain(const ChainOptions& options, ChainResult* result) {
  ResetForBuild();
  *result = ChainResult{};
  result->name = Name;
  SetStrict(options.strict);
  SetConsoleSink(options.console);
  ListenToDiagnostics(options.diagnostic, options.context);
  std::FILE* const answers = AnswerInput;
  if (options.answers) AnswerInput = options.answers;
  const bool keyWait = vga_keywait();
  vga_setkeywait(options.keyWait && keyWait);
  const bool built = Build(options, result);
  vga_setkeywait(keyWait);
  AnswerInput = answers;
  ListenToDiagnostics(nullptr, nullptr);
  SetConsoleSink(nullptr);
  return built;
}
