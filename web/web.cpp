// The page's way into the builder: a whole build of files that the page has
// put into the in-memory file system, and what the page shows of it.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/piblev.h"
#include "driver/driver.h"
#include "image/bitmap.h"
#include "image/bmpwrite.h"
#include "output/tifile.h"
#include "palette.h"
#include "report/console.h"
#include "script/append.h"
#include "vga.h"

// The page reads the console texts, the added lines and the pack from here.
constexpr char kConsoleFile[] = "/tmp/console.txt";
constexpr char kDiagnosticsFile[] = "/tmp/diagnostics.txt";
constexpr char kAnswerFile[] = "/tmp/answer.txt";

static void Close(std::FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

static int Run(int count, char** args) {
  // Emscripten starts with umask 0777, which would leave the pack unreadable
  // to its own checksum confirmation.
  umask(022);
  Console = std::fopen(kConsoleFile, "wb");
  Diagnostics = std::fopen(kDiagnosticsFile, "wb");
  AnswerInput = std::fopen(kAnswerFile, "rb");
  int status = RunBuilder(count, args);
  Close(Console);
  Close(Diagnostics);
  Close(AnswerInput);
  return status;
}

extern "C" {

/// Builds the chain that starts with the script `first` into `output`, as
/// `piblev first output` does, in the working directory the page chose.
/// The picking, when a script asks for it, pauses the build until the page
/// has the clicks; the appender's answers come from kAnswerFile. Returns the
/// exit status.
EMSCRIPTEN_KEEPALIVE int web_build(const char* first, const char* output) {
  char program[] = "piblev";
  char* args[] = {program, const_cast<char*>(first), const_cast<char*>(output), nullptr};
  return Run(3, args);
}

/// Checks the chain that starts with `first` as `piblev --check first` does:
/// every level read, imported and compressed, no picking, nothing written.
/// When the check passes, the pack it made is written to `pack` for the
/// page's sheets. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int web_check(const char* first, const char* pack) {
  char program[] = "piblev", check[] = "--check";
  char* args[] = {program, check, const_cast<char*>(first), nullptr};
  int status = Run(3, args);
  if (status != 0) return status;
  Out = std::fopen(pack, "wb");
  if (!Out) return 1;
  WritePackFile();
  bool written = std::fclose(Out) == 0;
  Out = nullptr;
  return written ? 0 : 1;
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

}  // extern "C"
