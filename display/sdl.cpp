// Backend with a window: SDL2 shows the frame buffer through the VGA palette
// while positions are picked, and reads the mouse in frame-buffer coordinates.
#include <SDL.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "backend.h"
#include "palette.h"
#include "pointer_queue.h"
#include "vga.h"
#include "vgamouse.h"
#include "window.h"

namespace {

constexpr int kDefaultScale = 3;
// Longest sleep of a poll while nothing happens; events end it at once.
constexpr int kIdleWaitMs = 20;
// Longest wait for a held button to be let go before the window goes.
constexpr Uint32 kReleaseWaitMs = 1000;
constexpr int kVisible = kScreenWidth * kScreenHeight;

// SDL2 is loaded only when the first window is wanted, so that a batch build
// starts without the dozens of libraries SDL brings with it.
#define PIBLEV_SDL_FUNCTIONS(X) \
  X(CreateRenderer)             \
  X(CreateTexture)              \
  X(CreateWindow)               \
  X(GetCurrentVideoDriver)      \
  X(GetDisplayUsableBounds)     \
  X(GetError)                   \
  X(GetNumVideoDisplays)        \
  X(GetTicks)                   \
  X(HideWindow)                 \
  X(Init)                       \
  X(PollEvent)                  \
  X(RaiseWindow)                \
  X(RenderClear)                \
  X(RenderCopy)                 \
  X(RenderPresent)              \
  X(RenderSetLogicalSize)       \
  X(SetHint)                    \
  X(SetRenderDrawColor)         \
  X(SetWindowTitle)             \
  X(ShowCursor)                 \
  X(ShowWindow)                 \
  X(UpdateTexture)              \
  X(WaitEventTimeout)

struct SdlFunctions {
#define PIBLEV_SDL_POINTER(name) decltype(&::SDL_##name) name;
  PIBLEV_SDL_FUNCTIONS(PIBLEV_SDL_POINTER)
#undef PIBLEV_SDL_POINTER
};
SdlFunctions Sdl;

// Finds SDL2 and its functions; null, or what went wrong.
const char* LoadSdl() {
  static void* library = nullptr;
  if (library) return nullptr;
  void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return dlerror();
#define PIBLEV_SDL_RESOLVE(name)                                                \
  Sdl.name = reinterpret_cast<decltype(Sdl.name)>(dlsym(handle, "SDL_" #name)); \
  if (!Sdl.name) return "SDL2 lacks SDL_" #name;
  PIBLEV_SDL_FUNCTIONS(PIBLEV_SDL_RESOLVE)
#undef PIBLEV_SDL_RESOLVE
  library = handle;
  return nullptr;
}

SDL_Window* Window;
SDL_Renderer* Renderer;
SDL_Texture* Texture;
bool Failed;
char Error[256];
int Quit = kWindowOpen;
bool Shown;
bool Redraw;  // exposed or resized: the picture must be presented again
unsigned char ShownFrame[kVisible];
Uint32 Pixels[kVisible];

PointerState Live;     // the pointer as the events so far leave it
PointerState Current;  // what the running poll reports
PointerQueue Reports;  // what the events left for the polls to come

// Drivers that draw into memory only (offscreen, dummy) or read input
// devices with nothing to show (evdev).
bool ShowsWindows(const char* driver) {
  for (const char* headless : {"offscreen", "dummy", "evdev"})
    if (!strcasecmp(driver, headless)) return false;
  return true;
}

bool Refuse(const char* format, const char* detail) {
  std::snprintf(Error, sizeof Error, format, detail);
  Failed = true;
  return false;
}

// The largest scale up to the default that fits the screen's usable area.
int FitScale() {
  SDL_Rect area{};
  if (Sdl.GetDisplayUsableBounds(0, &area) != 0) return kDefaultScale;
  int scale = kDefaultScale;
  while (scale > 1 && (kScreenWidth * scale > area.w || kScreenHeight * scale > area.h)) --scale;
  return scale;
}

bool Open() {
  if (Window) return true;
  if (Failed) return false;
  if (const char* problem = LoadSdl()) return Refuse("SDL2 can't be loaded: %s", problem);
  // Ctrl-C on the terminal belongs to the builder, not to SDL's event queue.
  Sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Every press is a pick: SDL would drop one that comes within moments of
  // the window getting the focus, and a busy machine sees both at once.
  Sdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Never shut down: the window goes with the process, and SDL_Quit would
  // unload the GL driver, whose own leftovers then show up unnamed in leak reports.
  if (Sdl.Init(SDL_INIT_VIDEO) != 0) return Refuse("SDL can't start its video: %s", Sdl.GetError());
  // SDL falls back to drivers that show nothing when there is no display, and
  // a window nobody sees would wait for its clicks for ever.
  const char* driver = Sdl.GetCurrentVideoDriver();
  if (!driver || !ShowsWindows(driver) || Sdl.GetNumVideoDisplays() < 1)
    return Refuse("There is no display to open a window on (SDL video driver \"%s\")",
                  driver ? driver : "none");
  int scale = FitScale();
  Window = Sdl.CreateWindow("piblev", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            kScreenWidth * scale, kScreenHeight * scale,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!Window) return Refuse("SDL can't open a window: %s", Sdl.GetError());
  Renderer = Sdl.CreateRenderer(Window, -1, 0);
  if (!Renderer) Renderer = Sdl.CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) return Refuse("SDL can't draw into its window: %s", Sdl.GetError());
  // Letterboxed at any window size; pointer events arrive in these units.
  Sdl.RenderSetLogicalSize(Renderer, kScreenWidth, kScreenHeight);
  Texture = Sdl.CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              kScreenWidth, kScreenHeight);
  if (!Texture) return Refuse("SDL can't make the picture's texture: %s", Sdl.GetError());
  return true;
}

void Present() {
  for (int i = 0; i < kVisible; ++i) {
    const unsigned char* rgb = kVgaPalette[graph_mem[i]];
    Pixels[i] = 0xFF000000u | Uint32(rgb[0]) << 16 | Uint32(rgb[1]) << 8 | rgb[2];
  }
  Sdl.UpdateTexture(Texture, nullptr, Pixels, kScreenWidth * sizeof(Uint32));
  Sdl.SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  Sdl.RenderClear(Renderer);
  Sdl.RenderCopy(Renderer, Texture, nullptr, nullptr);
  Sdl.RenderPresent(Renderer);
  std::memcpy(ShownFrame, graph_mem, kVisible);
  Redraw = false;
}

int Clamp(int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; }

void Point(int x, int y) {
  Live.x = Clamp(x, kScreenWidth);
  Live.y = Clamp(y, kScreenHeight);
}

// SDL numbers the buttons left, middle, right; the layer's bits are left, right, middle.
int ButtonBit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

void Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      if (Quit == kWindowOpen) Quit = kWindowClosed;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE && Quit == kWindowOpen)
        Quit = kWindowClosed;
      else
        Redraw = true;
      break;
    case SDL_KEYDOWN:
      if (Quit != kWindowOpen) break;
      if (event.key.keysym.sym == SDLK_c && (event.key.keysym.mod & KMOD_CTRL))
        Quit = kWindowInterrupted;
      else if (event.key.keysym.sym == SDLK_ESCAPE)
        Quit = kWindowCancelled;
      else if (event.key.keysym.sym == SDLK_BACKSPACE && !event.key.repeat)
        Reports.Push(Live, true);  // a held key takes back one pick, not all of them
      break;
    case SDL_MOUSEMOTION:
      Point(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int bit = ButtonBit(event.button.button);
      if (!bit) break;
      Point(event.button.x, event.button.y);
      if (event.type == SDL_MOUSEBUTTONDOWN)
        Live.buttons |= bit;
      else
        Live.buttons &= ~bit;
      Reports.Push(Live, false);
      break;
    }
    default:
      break;
  }
}

bool Pump() {
  bool any = false;
  SDL_Event event;
  while (Sdl.PollEvent(&event)) {
    Handle(event);
    any = true;
  }
  return any;
}

}  // namespace

int vga_showwindow(const char* title) {
  if (!Open()) return 1;
  Sdl.SetWindowTitle(Window, title);
  Sdl.ShowCursor(SDL_DISABLE);  // the box drawn into the picture is the pointer
  Sdl.ShowWindow(Window);
  Sdl.RaiseWindow(Window);
  Shown = true;
  Present();
  return 0;
}

const char* vga_error() { return Error; }

void vga_settitle(const char* title) {
  if (Window) Sdl.SetWindowTitle(Window, title);
}

int vga_quitrequest() { return Quit; }

int vga_undorequest() {
  bool undo = Current.undo;
  Current.undo = false;
  return undo;
}

void backend_setmode(unsigned char Mode) {
  if (!Window || Mode != kTextMode || !Shown) return;
  // The press that ended the picking is let go while the window is there: a
  // release with the window gone would go astray, and SDL would drop the next
  // press as one it already has, so the next level would lose its first click.
  for (Uint32 start = Sdl.GetTicks();
       Live.buttons && Quit == kWindowOpen && Sdl.GetTicks() - start < kReleaseWaitMs;) {
    SDL_Event event;
    if (Sdl.WaitEventTimeout(&event, kIdleWaitMs)) Handle(event);
  }
  Sdl.HideWindow(Window);
  Shown = false;
  Pump();
}

// One poll: shows what the builder drew since the last poll, takes the
// waiting events, and sleeps for the next one when nothing happened.
int mouse_getbutton() {
  if (!Window) return 0;
  bool busy = false;
  if (Shown && (Redraw || std::memcmp(ShownFrame, graph_mem, kVisible) != 0)) {
    Present();
    busy = true;
  }
  if (Pump()) busy = true;
  if (!busy && Reports.Empty() && Quit == kWindowOpen) {
    SDL_Event event;
    if (Sdl.WaitEventTimeout(&event, kIdleWaitMs)) {
      Handle(event);
      Pump();
    }
  }
  Current = Reports.Take(Live);
  return Current.buttons;
}

int mouse_getx() { return Current.x; }
int mouse_gety() { return Current.y; }
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}
