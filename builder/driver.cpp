// The build driver: the command line, the chain of level scripts, the output.
#include "driver.h"

#include <cerrno>
#include <cstring>

#include "append.h"
#include "console.h"
#include "level.h"
#include "piblev.h"
#include "picking.h"
#include "platform.h"
#include "script.h"
#include "selftest.h"
#include "stop.h"
#include "tifile.h"
#include "vga.h"

const char kVersion[] = PIBLEV_VERSION;

// Scripts already built in this run, to stop a chain that comes back on itself.
constexpr int kMaxRemembered = 4096;
static FileIdentity Built[kMaxRemembered];
static int BuiltCount;

static void PrintHelp(const char* program) {
  Print(
      "Usage : %s <script filename> <output file>\n"
      "\n"
      "Builds the PibblerZ levels of a chain of level scripts, starting with the\n"
      "given script and following each script's `next`, into one TI-86 string\n"
      "variable file that link software sends to the calculator.\n"
      "A script with `generate` lets you place doors, exits and flames with the mouse.\n"
      "\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "\n"
      "A script whose name starts with a dash can be given as ./NAME.\n",
      program);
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
  if (!In) {
    int error = errno;
    Print("File not found : \"%s\"\n", Next);
    if (error != ENOENT) Report("Error : %s\n", std::strerror(error));
    return false;
  }
  if (IsOutputFile(info.identity)) {
    Report("Error : The script \"%s\" is the output file\n", Shorten(Next));
    return false;
  }
  if (SeenBefore(info.identity)) {
    Report("Error : The script \"%s\" comes again in the chain, which would never end\n",
           Shorten(Next));
    return false;
  }
  return true;
}

// The level's statements and pictures; the screen goes back to text mode at
// once unless its positions are to be picked.
static BYTE ReadAndImport() {
  BYTE generate = Process();
  if (!Stopped() && !generate) vga_setmode(kTextMode);
  return generate;
}

static bool PickAndOffer(const char* script, const char* appendTo) {
  if (!PickPositions(script)) return false;
  AppendValues(appendTo);
  return true;
}

const LevelSteps kBuildSteps = {ReadAndImport, PickAndOffer};

static void CloseScript() {
  if (In) std::fclose(In);
  In = nullptr;
}

static int Fail(int status) {
  CloseScript();
  DiscardOutput();
  FlushConsole();
  return status;
}

int RunBuilder(int ArgCount, char** Args) {
  ResetBuildState();
  ResetPicking();
  BuiltCount = 0;
  if (ArgCount >= 2 && (!std::strcmp(Args[1], "--help") || !std::strcmp(Args[1], "-h"))) {
    PrintHelp(Args[0]);
    return 0;
  }
  if (ArgCount >= 2 && !std::strcmp(Args[1], "--version")) {
    Print("piblev %s\n", kVersion);
    return 0;
  }
  if (ArgCount < 2) {
    Print("Usage : %s <script filename>\n", Args[0]);
    return 2;
  }
  const char* output = ArgCount >= 3 ? Args[2] : nullptr;
  if (!output || !CreateOutput(output)) {
    int error = errno;
    Print("File can't be created : %s\n", output ? output : "(null)");
    if (!output) return 2;
    Report("Error : %s\n", OutputFailure(error));
    return 1;
  }
  if (vga_init() != 0) {
    Print("Fatal error : Couldn't load SVGALIB :(\n\r");
    return Fail(1);
  }
  vga_setmode(kTextMode);
  Print("PibblerZ level creator by Created by the piblev developers (piblev %s)\n\n\r", kVersion);
  std::memset(Name, 0, sizeof Name);
  std::memset(BufO, 0, sizeof BufO);
  BufO[0] = 'P';
  BufO[1] = 'B';
  AtO = 2;
  if (std::strlen(Args[1]) + 1 > sizeof Next) {
    Report("Error : The script name \"%s\" is too long (%zu characters, at most %zu)\n",
           Shorten(Args[1]), std::strlen(Args[1]), sizeof Next - 1);
    return Fail(1);
  }
  std::strcpy(Next, Args[1]);
  for (int level = 1;; ++level) {
    char script[kFileNameSize];
    std::memcpy(script, Next, sizeof script);
    if (!OpenScript() || !BuildLevel(level, script, Args[1], kBuildSteps)) return Fail(1);
    if (!Next[0]) break;
  }
  BufO[AtO] = 0;
  AtO = static_cast<SWORD>(AtO + 1);
  WritePackFile();
  if (!RunSelfTest()) return Fail(1);
  // A write that failed (a full disk) is told as it is, not as a checksum
  // that doesn't match.
  if (!FinishOutput()) {
    Report("Error : Can't write \"%s\": %s\n", Shorten(output), std::strerror(errno));
    return Fail(1);
  }
  if (!ConfirmChecksum(TemporaryOutputName())) return Fail(1);
  if (!CommitOutput()) {
    Report("Error : Can't put the new pack in place of \"%s\": %s\n", Shorten(output),
           std::strerror(errno));
    return Fail(1);
  }
  FlushConsole();
  return 0;
}
