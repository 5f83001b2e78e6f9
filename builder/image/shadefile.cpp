// Reading one picture file into the shades the game shows, through the
// build's own import, for the tools and the page.
#include "image/shadefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/stop.h"
#include "image/bitmap.h"
#include "platform/platform.h"
#include "report/console.h"
#include "report/diagnostics.h"
#include "vga.h"

// The import's own lines are told through the findings, not printed.
static void Silence(void*, TextKind, const char*, std::size_t) {}

static void Append(char* to, std::size_t size, const char* text) {
  const std::size_t used = std::strlen(to);
  if (used < size) std::snprintf(to + used, size - used, "%s\n", text);
}

static void Hear(void* context, const Diagnostic& diagnostic) {
  auto* found = static_cast<ShadeFileFindings*>(context);
  if (diagnostic.severity == Severity::kError) {
    if (!found->error[0]) std::snprintf(found->error, sizeof found->error, "%s", diagnostic.text);
    return;
  }
  Append(found->warnings, sizeof found->warnings, diagnostic.text);
}

bool ReadPictureShades(const char* name, WORD width, BYTE height, BYTE* shades,
                       ShadeFileFindings* found) {
  found->error[0] = '\0';
  found->warnings[0] = '\0';
  // A file that can't be opened is told here: the import would name the
  // script statement behind it and wait for a key.
  InputFile file;
  if (!OpenInput(name, &file)) {
    std::snprintf(found->error, sizeof found->error, "\"%s\": can't be opened: %s", Shorten(name),
                  std::strerror(errno));
    return false;
  }
  CloseInput(&file);
  // The picture is drawn where the look goes, on a screen put back after.
  static BYTE screen[kFrameBufferSize];
  std::memcpy(screen, graph_mem, sizeof screen);
  const bool wasStopped = Stopped();
  const ConsoleSink silence{Silence, nullptr};
  SetConsoleSink(&silence);
  ListenToDiagnostics(Hear, found);
  ResetStop();
  LoadBMP(kLookScreen, name, width, height);
  const bool read = !Stopped();
  ListenToDiagnostics(nullptr, nullptr);
  SetConsoleSink(nullptr);
  if (read)
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x)
        shades[static_cast<std::size_t>(y) * width + x] =
            GameShade(graph_mem[static_cast<WORD>(kLookScreen + y * kScreenWidth + x)]);
  else if (!found->error[0])
    std::snprintf(found->error, sizeof found->error, "\"%s\": can't be read", Shorten(name));
  std::memcpy(graph_mem, screen, sizeof screen);
  ResetStop();
  if (wasStopped) Stop();
  return read;
}
