// The page's way into the builder: a whole build of files that the page has
// put into the in-memory file system, and what the page shows of it.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/piblev.h"
#include "core/record.h"
#include "core/stop.h"
#include "driver/chain.h"
#include "driver/driver.h"
#include "image/bitmap.h"
#include "image/bmpwrite.h"
#include "output/tifile.h"
#include "palette.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "script/append.h"
#include "script/script.h"
#include "vga.h"

// The page reads the console texts, the added lines and the pack from here.
constexpr char kConsoleFile[] = "/tmp/console.txt";
constexpr char kDiagnosticsFile[] = "/tmp/diagnostics.txt";
constexpr char kAnswerFile[] = "/tmp/answer.txt";

// The texts on the console file, the added lines on the other.
static void TakeText(void* context, TextKind kind, const char* text, std::size_t length) {
  std::FILE* const* files = static_cast<std::FILE* const*>(context);
  std::FILE* file = files[kind == TextKind::kAdded ? 1 : 0];
  if (file) std::fwrite(text, 1, length, file);
}

static void Close(std::FILE* file) {
  if (file) std::fclose(file);
}

// Builds the chain that starts with `first`, as `piblev first output` does,
// or as `piblev --check first` with `check`. Returns the exit status.
static int Build(const char* first, const char* output, bool check) {
  // Emscripten starts with umask 0777, which would leave the pack unreadable.
  umask(022);
  std::FILE* files[2] = {std::fopen(kConsoleFile, "wb"), std::fopen(kDiagnosticsFile, "wb")};
  std::FILE* answers = std::fopen(kAnswerFile, "rb");
  const ConsoleSink sink{TakeText, files};
  ResetBuildState();
  ChainOptions options;
  options.script = first;
  options.output = output;
  options.check = check;
  options.pick = !check;
  options.unpickedNote = check ? kCheckNote : nullptr;
  options.answers = answers;
  options.console = &sink;
  ChainResult result;
  BuildChain(options, &result);
  SetConsoleSink(&sink);  // the last line too
  int status = FinishBuild(options, result);
  SetConsoleSink(nullptr);
  Close(files[0]);
  Close(files[1]);
  Close(answers);
  return status;
}

extern "C" {

/// Builds the chain that starts with the script `first` into `output`, as
/// `piblev first output` does, in the working directory the page chose.
/// The picking, when a script asks for it, pauses the build until the page
/// has the clicks; the appender's answers come from kAnswerFile. Returns the
/// exit status.
EMSCRIPTEN_KEEPALIVE int web_build(const char* first, const char* output) {
  return Build(first, output, false);
}

/// Checks the chain that starts with `first` as `piblev --check first` does:
/// every level read, imported and compressed, no picking, nothing written.
/// When the check passes, the pack file it made is written to `pack` for
/// the page's sheets. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int web_check(const char* first, const char* pack) {
  int status = Build(first, nullptr, true);
  if (status != 0) return status;
  static BYTE file[kFileOverhead + kPackLimit];
  const std::size_t size = CopyPackFile(file, sizeof file);
  if (size == 0) return 1;
  std::FILE* out = std::fopen(pack, "wb");
  if (!out) return 1;
  bool written = std::fwrite(file, 1, size, out) == size;
  return std::fclose(out) == 0 && written ? 0 : 1;
}

/// The frame buffer, 320 x 200 palette indexes, row after row.
EMSCRIPTEN_KEEPALIVE const unsigned char* web_framebuffer() { return graph_mem; }
/// The 256 palette colours, red, green and blue each.
EMSCRIPTEN_KEEPALIVE const unsigned char* web_palette() { return &kVgaPalette[0][0]; }
/// The level record's parameter block, as the picking fills it.
EMSCRIPTEN_KEEPALIVE const unsigned char* web_parameters() { return BufI + kParams; }

/// Writes an animation strip of eight blank (white) frames as a BMP file at
/// `path`, for a new level that brings no strip. 0 when it is written.
EMSCRIPTEN_KEEPALIVE int web_blank_strip(const char* path) {
  static BYTE indexes[kStripWidth * kStripHeight];
  static BYTE bytes[BMPFileSize(kStripWidth, kStripHeight)];
  std::memset(indexes, 15, sizeof indexes);
  WriteBMP(indexes, kStripWidth, kStripHeight, bytes);
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return 1;
  bool written = std::fwrite(bytes, sizeof bytes, 1, file) == 1;
  return std::fclose(file) == 0 && written ? 0 : 1;
}

/// Reads the file at `path` as the builder reads a level script, statements
/// only (no pictures, nothing printed), for the page to tell scripts from
/// other files and to follow the chains. Returns "R\tLOOK\tHARD\tNEXT", R
/// being 1 when the reader read the file to its end and 0 when it stopped;
/// the names are as far as it read (no name holds a TAB). Null when the file
/// can't be opened.
EMSCRIPTEN_KEEPALIVE const char* web_read_script(const char* path) {
  static char answer[4 + 3 * kFileNameSize];
  std::FILE* script = std::fopen(path, "rb");
  if (!script) return nullptr;
  const ConsoleSink quiet{[](void*, TextKind, const char*, std::size_t) {}, nullptr};
  ResetBuildState();
  SetConsoleSink(&quiet);
  ClearLevelRecord();
  In = script;
  SetScriptName(path);
  BYTE generate = 0;
  bool read = ReadStatements(&generate);
  std::fclose(script);
  In = nullptr;
  std::snprintf(answer, sizeof answer, "%d\t%s\t%s\t%s", read ? 1 : 0, Look, Hard, Next);
  SetConsoleSink(nullptr);
  ResetBuildState();
  return answer;
}

}  // extern "C"
