// Backend with a window: SDL2 shows the frame buffer through the VGA palette
// while positions are picked, and reads the mouse in frame-buffer coordinates.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "backend.h"
#include "palette.h"
#include "vga.h"
#include "vgamouse.h"

namespace {

constexpr int kDefaultScale = 3;
// Longest sleep of a poll while nothing happens; events end it at once.
constexpr int kIdleWaitMs = 20;
constexpr int kMaxReports = 64;
constexpr int kVisible = kScreenWidth * kScreenHeight;

struct PointerState {
  int x, y, buttons;
};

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
// Button changes not yet reported: a press and release between two polls
// must still be seen as a click, at the place of the press.
PointerState Reports[kMaxReports];
int ReportHead, ReportCount;

bool Refuse(const char* format, const char* detail) {
  std::snprintf(Error, sizeof Error, format, detail);
  Failed = true;
  return false;
}

// The largest scale up to the default that fits the screen's usable area.
int FitScale() {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0) return kDefaultScale;
  int scale = kDefaultScale;
  while (scale > 1 && (kScreenWidth * scale > area.w || kScreenHeight * scale > area.h)) --scale;
  return scale;
}

bool Open() {
  if (Window) return true;
  if (Failed) return false;
  // Ctrl-C on the terminal belongs to the builder, not to SDL's event queue.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Never shut down: the window goes with the process, and SDL_Quit would
  // unload the GL driver, whose own leftovers then show up unnamed in leak reports.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return Refuse("SDL can't start its video: %s", SDL_GetError());
  // SDL falls back to drivers that show nothing when there is no display.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))
    return Refuse("There is no display to open a window on (SDL video driver \"%s\")",
                  driver ? driver : "none");
  int scale = FitScale();
  Window = SDL_CreateWindow("piblev", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                            kScreenWidth * scale, kScreenHeight * scale,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!Window) return Refuse("SDL can't open a window: %s", SDL_GetError());
  Renderer = SDL_CreateRenderer(Window, -1, 0);
  if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) return Refuse("SDL can't draw into its window: %s", SDL_GetError());
  // Letterboxed at any window size; pointer events arrive in these units.
  SDL_RenderSetLogicalSize(Renderer, kScreenWidth, kScreenHeight);
  Texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              kScreenWidth, kScreenHeight);
  if (!Texture) return Refuse("SDL can't make the picture's texture: %s", SDL_GetError());
  return true;
}

void Present() {
  for (int i = 0; i < kVisible; ++i) {
    const unsigned char* rgb = kVgaPalette[graph_mem[i]];
    Pixels[i] = 0xFF000000u | Uint32(rgb[0]) << 16 | Uint32(rgb[1]) << 8 | rgb[2];
  }
  SDL_UpdateTexture(Texture, nullptr, Pixels, kScreenWidth * sizeof(Uint32));
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Renderer);
  SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
  SDL_RenderPresent(Renderer);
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
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

void Report() {
  if (ReportCount == kMaxReports) {  // keep the latest changes
    ReportHead = (ReportHead + 1) % kMaxReports;
    --ReportCount;
  }
  Reports[(ReportHead + ReportCount++) % kMaxReports] = Live;
}

void Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      if (Quit == kWindowOpen) Quit = kWindowClosed;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE && Quit == kWindowOpen) Quit = kWindowClosed;
      else Redraw = true;
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_c && (event.key.keysym.mod & KMOD_CTRL) &&
          Quit == kWindowOpen)
        Quit = kWindowInterrupted;
      break;
    case SDL_MOUSEMOTION:
      Point(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int bit = ButtonBit(event.button.button);
      if (!bit) break;
      Point(event.button.x, event.button.y);
      if (event.type == SDL_MOUSEBUTTONDOWN) Live.buttons |= bit;
      else Live.buttons &= ~bit;
      Report();
      break;
    }
    default:
      break;
  }
}

bool Pump() {
  bool any = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    Handle(event);
    any = true;
  }
  return any;
}

}  // namespace

int vga_showwindow(const char* title) {
  if (!Open()) return 1;
  SDL_SetWindowTitle(Window, title);
  SDL_ShowCursor(SDL_DISABLE);  // the box drawn into the picture is the pointer
  SDL_ShowWindow(Window);
  SDL_RaiseWindow(Window);
  Shown = true;
  Present();
  return 0;
}

const char* vga_error() { return Error; }

int vga_quitrequest() { return Quit; }

void backend_setmode(unsigned char Mode) {
  if (!Window || Mode != kTextMode || !Shown) return;
  SDL_HideWindow(Window);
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
  if (!busy && ReportCount == 0 && Quit == kWindowOpen) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kIdleWaitMs)) {
      Handle(event);
      Pump();
    }
  }
  if (ReportCount > 0) {
    Current = Reports[ReportHead];
    ReportHead = (ReportHead + 1) % kMaxReports;
    --ReportCount;
  } else {
    Current = Live;
  }
  return Current.buttons;
}

int mouse_getx() { return Current.x; }
int mouse_gety() { return Current.y; }
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}
