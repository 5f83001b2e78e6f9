// Backend with a window on Windows: a plain Win32 window shows the frame
// buffer through the VGA palette, scaled and letter-boxed, while positions are
// picked, and reads the mouse in frame-buffer coordinates.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <cstring>

#include "backend.h"
#include "palette.h"
#include "pointer_queue.h"
#include "vga.h"
#include "vgamouse.h"
#include "window.h"

namespace {

constexpr int kDefaultScale = 3;
// Longest sleep of a poll while nothing happens; messages end it at once.
constexpr DWORD kIdleWaitMs = 20;
// Longest wait for a held button to be let go before the window goes.
constexpr DWORD kReleaseWaitMs = 1000;
constexpr int kVisible = kScreenWidth * kScreenHeight;
constexpr char kClassName[] = "piblev picture";

// The frame buffer is an 8-bit picture whose colour table is the palette:
// the system scales it straight from graph_mem.
struct PaletteBitmap {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};
PaletteBitmap Bitmap;

HWND Window;
bool Failed;
char Error[256];
int Quit = kWindowOpen;
bool Shown;
unsigned char ShownFrame[kVisible];
RECT Picture;  // where the picture lies in the window, in its pixels

PointerState Live;     // the pointer as the messages so far leave it
PointerState Current;  // what the running poll reports
PointerQueue Reports;  // what the messages left for the polls to come

bool Refuse(const char* what) {
  char reason[160] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, reason, sizeof reason, nullptr);
  std::snprintf(Error, sizeof Error, "%s: %s", what, reason);
  std::size_t length = std::strlen(Error);
  while (length > 0 && (Error[length - 1] == '\n' || Error[length - 1] == '\r'))
    Error[--length] = '\0';
  Failed = true;
  return false;
}

// The largest picture of the frame buffer's shape that fits the window,
// centred, like SDL's logical size.
void PlacePicture() {
  RECT client{};
  GetClientRect(Window, &client);
  int width = client.right, height = client.bottom;
  if (width * kScreenHeight > height * kScreenWidth)
    width = height * kScreenWidth / kScreenHeight;
  else
    height = width * kScreenHeight / kScreenWidth;
  Picture.left = (client.right - width) / 2;
  Picture.top = (client.bottom - height) / 2;
  Picture.right = Picture.left + width;
  Picture.bottom = Picture.top + height;
}

void Paint(HDC dc) {
  RECT client{};
  GetClientRect(Window, &client);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // The bars beside the picture.
  RECT bars[4] = {{0, 0, client.right, Picture.top},
                  {0, Picture.bottom, client.right, client.bottom},
                  {0, Picture.top, Picture.left, Picture.bottom},
                  {Picture.right, Picture.top, client.right, Picture.bottom}};
  for (const RECT& bar : bars)
    if (bar.right > bar.left && bar.bottom > bar.top) FillRect(dc, &bar, black);
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, Picture.left, Picture.top, Picture.right - Picture.left,
                Picture.bottom - Picture.top, 0, 0, kScreenWidth, kScreenHeight, graph_mem,
                reinterpret_cast<const BITMAPINFO*>(&Bitmap), DIB_RGB_COLORS, SRCCOPY);
  std::memcpy(ShownFrame, graph_mem, kVisible);
}

void Present() {
  HDC dc = GetDC(Window);
  Paint(dc);
  ReleaseDC(Window, dc);
}

int Clamp(int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; }

// A window position in frame-buffer coordinates.
void Point(LPARAM position) {
  int width = Picture.right - Picture.left, height = Picture.bottom - Picture.top;
  if (width <= 0 || height <= 0) return;
  Live.x = Clamp((GET_X_LPARAM(position) - Picture.left) * kScreenWidth / width, kScreenWidth);
  Live.y = Clamp((GET_Y_LPARAM(position) - Picture.top) * kScreenHeight / height, kScreenHeight);
}

// The layer's bits: left 1, right 2, middle 4.
void Button(HWND window, LPARAM position, int bit, bool down) {
  Point(position);
  if (down)
    Live.buttons |= bit;
  else
    Live.buttons &= ~bit;
  // Held buttons keep the pointer's messages coming outside the window.
  if (Live.buttons)
    SetCapture(window);
  else
    ReleaseCapture();
  Reports.Push(Live, false);
}

LRESULT CALLBACK Handle(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      if (Quit == kWindowOpen) Quit = kWindowClosed;
      return 0;  // the window stays until the program is done with it
    case WM_KEYDOWN:
      if (Quit != kWindowOpen) return 0;
      if (w == 'C' && GetKeyState(VK_CONTROL) < 0)
        Quit = kWindowInterrupted;
      else if (w == VK_ESCAPE)
        Quit = kWindowCancelled;
      else if (w == VK_BACK && !(l & (1 << 30)))
        Reports.Push(Live, true);  // a held key takes back one pick, not all of them
      return 0;
    case WM_SIZE:
      PlacePicture();
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // Paint covers every pixel
    case WM_SETCURSOR:
      // The box drawn into the picture is the pointer.
      if (LOWORD(l) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      Point(l);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      Button(window, l, 1, message == WM_LBUTTONDOWN);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      Button(window, l, 2, message == WM_RBUTTONDOWN);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      Button(window, l, 4, message == WM_MBUTTONDOWN);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, w, l);
}

// The largest scale up to the default whose window fits the work area.
int FitScale() {
  RECT area{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return kDefaultScale;
  int scale = kDefaultScale;
  while (scale > 1 && (kScreenWidth * scale > area.right - area.left ||
                       kScreenHeight * scale > area.bottom - area.top))
    --scale;
  return scale;
}

bool Open() {
  if (Window) return true;
  if (Failed) return false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = Handle;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassA(&windowClass)) return Refuse("The window can't be registered");
  int scale = FitScale();
  RECT size{0, 0, kScreenWidth * scale, kScreenHeight * scale};
  DWORD style = WS_OVERLAPPEDWINDOW;
  AdjustWindowRect(&size, style, FALSE);
  Window = CreateWindowExA(0, kClassName, "piblev", style, CW_USEDEFAULT, CW_USEDEFAULT,
                           size.right - size.left, size.bottom - size.top, nullptr, nullptr,
                           instance, nullptr);
  if (!Window) return Refuse("The window can't be opened");
  Bitmap.header.biSize = sizeof Bitmap.header;
  Bitmap.header.biWidth = kScreenWidth;
  Bitmap.header.biHeight = -kScreenHeight;  // top row first, as in the frame buffer
  Bitmap.header.biPlanes = 1;
  Bitmap.header.biBitCount = 8;
  Bitmap.header.biCompression = BI_RGB;
  Bitmap.header.biClrUsed = 256;
  for (int i = 0; i < 256; ++i)
    Bitmap.colours[i] = {kVgaPalette[i][2], kVgaPalette[i][1], kVgaPalette[i][0], 0};
  PlacePicture();
  return true;
}

bool Pump() {
  bool any = false;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
    any = true;
  }
  return any;
}

}  // namespace

int vga_showwindow(const char* title) {
  if (!Open()) return 1;
  SetWindowTextA(Window, title);
  ShowWindow(Window, SW_SHOWNORMAL);
  SetForegroundWindow(Window);
  Shown = true;
  PlacePicture();
  Present();
  return 0;
}

void vga_settitle(const char* title) {
  if (Window) SetWindowTextA(Window, title);
}

const char* vga_error() { return Error; }

int vga_quitrequest() { return Quit; }

int vga_undorequest() {
  bool undo = Current.undo;
  Current.undo = false;
  return undo;
}

void backend_setmode(unsigned char Mode) {
  if (!Window || Mode != kTextMode || !Shown) return;
  // The press that ended the picking is let go while the window is there: a
  // release with the window gone would go astray, and the next level would
  // take its first click for the end of this press.
  for (DWORD start = GetTickCount();
       Live.buttons && Quit == kWindowOpen && GetTickCount() - start < kReleaseWaitMs;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleWaitMs, QS_ALLINPUT);
    Pump();
  }
  ShowWindow(Window, SW_HIDE);
  Shown = false;
  Pump();
}

// One poll: shows what the builder drew since the last poll, takes the
// waiting messages, and sleeps for the next one when nothing happened.
int mouse_getbutton() {
  if (!Window) return 0;
  bool busy = false;
  if (Shown && std::memcmp(ShownFrame, graph_mem, kVisible) != 0) {
    Present();
    busy = true;
  }
  if (Pump()) busy = true;
  if (!busy && Reports.Empty() && Quit == kWindowOpen &&
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleWaitMs, QS_ALLINPUT) == WAIT_OBJECT_0)
    Pump();
  Current = Reports.Take(Live);
  return Current.buttons;
}

int mouse_getx() { return Current.x; }
int mouse_gety() { return Current.y; }
int mouse_init(char*, int, int) { return 0; }
void mouse_close() {}
