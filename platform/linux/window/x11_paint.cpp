// Painting: the device context is the window's client area between
// BeginPaint and EndPaint. The picture goes straight into the window first,
// so that it shows at once. Once the program has been idle for a turn, a
// paint sends it once more, into a pixmap of the server's that then becomes
// the client area's background: from then on the server itself fills
// whatever is uncovered, as a small image viewer's window is restored, and a
// paint has nothing left to do, as the program paints one image that does
// not change while it is shown. Filling the pixmap first would make the user
// wait for the server's first touch of its memory (about 100 ms at 7680 x
// 4320) before anything shows.
#include "platform/linux/window/x11_window.h"

#include <X11/Xlib-xcb.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/window/band_upload.h"
#include "platform/linux/window/dib_convert.h"
#include "platform/linux/window/x11_display.h"

// The window and what its paint is for, from BeginPaint to EndPaint.
static struct {
  X11Window* window;
  int due;
} g_paint;

// The program draws the whole image whatever part is due, so the rectangle
// to paint is left empty.
HDC WINAPI BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  memset(paint, 0, sizeof *paint);
  X11Window* window = FindX11Window(handle);
  if (window == NULL || window->frame == None || GetX11Display() == NULL) {
    return NULL;
  }
  g_paint.window = window;
  g_paint.due = window->paintDue;
  window->paintDue = 0;
  paint->hdc = (HDC)&g_paint;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  (void)handle, (void)paint;
  g_paint.window = NULL;
  Display* display = GetX11Display();
  if (display != NULL) XFlush(display);
  return TRUE;
}

int WantsPictureKept(const X11Window* window) {
  return window->drawnFills && !window->keptWhole && !window->keepRefused;
}

// An image-sized pixmap may be more than the server can give; it answers
// BadAlloc, and the window is then drawn into straight every time.
static Pixmap CreateKeptPixmap(Display* display, const X11Window* window) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  uint32_t id = xcb_generate_id(connection);
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_create_pixmap_checked(connection, (uint8_t)window->depth,
                                            id, (xcb_drawable_t)window->client,
                                            (uint16_t)window->width,
                                            (uint16_t)window->height));
  int refused = error != NULL;
  free(error);
  return !IsXcbConnectionKept(display) || refused ? None : (Pixmap)id;
}

// Sends the picture into the kept pixmap and makes it the background. 0 when
// it gave way to input (the next idle turn starts again) or the server has
// no room for it.
static int KeepPicture(Display* display, X11Window* window, int due,
                       const DibLayout* layout, const BYTE* bits) {
  if (window->kept == None) window->kept = CreateKeptPixmap(display, window);
  if (window->kept == None) {
    window->keepRefused = 1;
    return 0;
  }
  if (!SendPicture(display, window, window->kept, layout, bits,
                   !(due & kPaintExposed))) {
    return 0;
  }
  XSetWindowBackgroundPixmap(display, window->client, window->kept);
  // What the server exposed before it had the background shows nothing yet.
  XClearWindow(display, window->client);
  window->keptWhole = 1;
  return 1;
}

static int DrawPicture(Display* display, X11Window* window, int due,
                       const DibLayout* layout, const BYTE* bits) {
  if (window->keptWhole) return 1;  // the server shows it and restores it
  if (due & kPaintKeep) {
    if (KeepPicture(display, window, due, layout, bits)) return 1;
    if (IsX11ConnectionLost()) return 0;
    if (!(due & kPaintExposed)) return 1;  // the window shows it already
  }
  // A picture that does not fill the client area would tile as its
  // background.
  window->drawnFills =
      layout->width == window->width && layout->height == window->height;
  return SendPicture(display, window, window->client, layout, bits, 0);
}

// Each of these would leave the window blank without a word: say why, once
// for each reason, rather than on every paint.
enum { kSayEmpty = 1, kSayUndrawable = 2, kSayNoTrueColor = 4 };
static int IsFirstSaid(int reason) {
  static int said = 0;
  if (said & reason) return 0;
  said |= reason;
  return 1;
}

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width,
                             DWORD height, int xSrc, int ySrc, UINT startScan,
                             UINT lines, const void* bits,
                             const BITMAPINFO* info, UINT colorUse) {
  X11Window* window = g_paint.window;
  Display* display = GetX11Display();
  if (dc != (HDC)&g_paint || window == NULL || window->frame == None ||
      display == NULL || bits == NULL || info == NULL ||
      colorUse != DIB_RGB_COLORS) {
    return 0;
  }
  const BITMAPINFOHEADER* header = &info->bmiHeader;
  // However many rows an image of no width claims, there is nothing to draw.
  if (header->biWidth == 0 || header->biHeight == 0) {
    if (IsFirstSaid(kSayEmpty)) {
      fprintf(stderr,
              "エラー：画像に画素がないため、ウィンドウには何も表示されません"
              "（%d x %d）.\n",
              (int)header->biWidth, (int)header->biHeight);
    }
    return 0;
  }
  DibLayout layout;
  if (!ReadDibLayout(info, &layout)) {
    if (IsFirstSaid(kSayUndrawable)) {
      fprintf(stderr,
              "エラー：この画像はウィンドウに描けません（%d x %d, %u ビット, "
              "圧縮形式 %u）.\n",
              (int)header->biWidth, (int)header->biHeight,
              (unsigned)header->biBitCount, (unsigned)header->biCompression);
    }
    return 0;
  }
  // Only what the program asks: the whole image at the client area's
  // origin, in one call.
  if (xDest != 0 || yDest != 0 || xSrc != 0 || ySrc != 0 || startScan != 0 ||
      width != (DWORD)layout.width || height != (DWORD)layout.height ||
      lines != height) {
    return 0;
  }
  if (window->visual->c_class != TrueColor) {
    if (IsFirstSaid(kSayNoTrueColor)) {
      fprintf(stderr,
              "エラー：画面に TrueColor のビジュアルが無いため、画像を表示"
              "できません.\n");
    }
    return 0;
  }
  int drawn =
      DrawPicture(display, window, g_paint.due, &layout, (const BYTE*)bits);
  return drawn ? layout.height : 0;
}
