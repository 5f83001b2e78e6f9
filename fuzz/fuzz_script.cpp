// Fuzz target: the script reader on arbitrary bytes, with the bitmaps it
// names imported into the headless frame buffer. Every stop must be a return.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/piblev.h"
#include "core/stop.h"
#include "driver/chain.h"
#include "pointer/picking.h"
#include "report/console.h"
#include "script/script.h"
#include "vga.h"

// A text field must keep its terminating zero whatever was read into it.
static void RequireTerminated(const char* field, std::size_t size, const char* what) {
  if (!std::memchr(field, 0, size)) {
    std::fprintf(stderr, "%s lost its terminating zero\n", what);
    std::abort();
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Scripts name their bitmaps relative to the example levels.
  if (chdir(PIBLEV_EXAMPLES_DIR) != 0) std::abort();
  // The key wait after a missing bitmap must not wait on a terminal.
  int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) std::abort();
  Console = Diagnostics = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetBuildState();
  ResetPicking();
  vga_setmode(kTextMode);
  In = size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::tmpfile();
  if (!In) std::abort();
  BYTE generate = Process();
  std::fclose(In);
  In = nullptr;
  if (generate > 1) std::abort();
  // A build that goes on ends in graphics mode; a stop has told why in text mode.
  if (vga_getmode() != (Stopped() ? kTextMode : kGraphicsMode)) std::abort();
  RequireTerminated(Look, sizeof Look, "Look");
  RequireTerminated(Hard, sizeof Hard, "Hard");
  RequireTerminated(Next, sizeof Next, "Next");
  RequireTerminated(Wave, sizeof Wave, "Wave");
  RequireTerminated(Name, sizeof Name, "Name");
  RequireTerminated(Desc, sizeof Desc, "Desc");
  for (const char* message : PibIn) RequireTerminated(message, kTextFieldSize, "PibIn");
  return 0;
}
