// Painting: the device context is the window's client area between
// BeginPaint and EndPaint. A new picture goes straight into the window, so
// that it shows at once. Once the program has been idle for a turn, a paint
// sends it once more, into a pixmap of the server's that then becomes the
// client area's background: from then on the server itself fills whatever is
// uncovered, as a small image viewer's window is restored, and a paint of the
// same picture has nothing left to do. Filling the pixmap first would make
// the user wait for the server's first touch of its memory (about 100 ms at
// 7680 x 4320) before anything shows.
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

HDC WINAPI BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  if (paint == NULL) return NULL;
  memset(paint, 0, sizeof *paint);
  X11Window* window = FindX11Window(handle);
  if (window == NULL || window->frame == None || GetX11Display() == NULL) {
    return NULL;
  }
  g_paint.window = window;
  g_paint.due = window->paintDue;
  window->paintDue = 0;
  paint->hdc = (HDC)&g_paint;
  paint->rcPaint.right = window->width;
  paint->rcPaint.bottom = window->height;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  (void)handle, (void)paint;
  g_paint.window = NULL;
  Display* display = GetX11Display();
  if (display != NULL) XFlush(display);
  return TRUE;
}

// A picture that does not fill the client area would tile as its
// background.
int WantsPictureKept(const X11Window* window) {
  return window->drawnBits != NULL && !window->keptWhole &&
         !window->keepRefused && window->drawnLayout.width == window->width &&
         window->drawnLayout.height == window->height;
}

// What the window shows now was drawn from these bits, header and layout.
// The program paints one image that does not change while it is shown.
static int IsDrawnPicture(const X11Window* window, const DibLayout* layout,
                          const BYTE* bits, const BITMAPINFO* info) {
  return window->drawnBits == bits && window->drawnInfo == info &&
         memcmp(&window->drawnLayout, layout, sizeof *layout) == 0;
}

// An image-sized pixmap may be more than the server can give; it answers
// BadAlloc, and the window is then drawn into straight every time.
static Pixmap CreateKeptPixmap(Display* display, const X11Window* window) {
  xcb_connection_t* connection = XGetXCBConnection(display);
  uint32_t id = xcb_generate_id(connection);
  xcb_generic_error_t* error = xcb_request_check(
      connection,
      xcb_create_pixmap_checked(connection, (uint8_t)window->depth, id,
                                (xcb_drawable_t)window->client,
                                (uint16_t)window->drawnLayout.width,
                                (uint16_t)window->drawnLayout.height));
  int refused = error != NULL;
  free(error);
  return !IsXcbConnectionKept(display) || refused ? None : (Pixmap)id;
}

// Sends the picture into the kept pixmap and makes it the background. 0 when
// it gave way to input (the next idle turn starts again) or the server has
// no room for it.
static int KeepPicture(Display* display, X11Window* window, int due,
                       const BYTE* bits) {
  if (window->kept == None) window->kept = CreateKeptPixmap(display, window);
  if (window->kept == None) {
    window->keepRefused = 1;
    return 0;
  }
  if (!SendPicture(display, window, window->kept, &window->drawnLayout, bits,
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
                       const DibLayout* layout, const BYTE* bits,
                       const BITMAPINFO* info) {
  if (IsDrawnPicture(window, layout, bits, info)) {
    if (window->keptWhole) return 1;  // the server shows it and restores it
    if (due & kPaintKeep) {
      if (KeepPicture(display, window, due, bits)) return 1;
      if (IsX11ConnectionLost()) return 0;
      if (!(due & kPaintExposed)) return 1;  // the window shows it already
    }
  } else {
    // Another picture: the kept one must not show on an exposure.
    if (window->kept != None) {
      XSetWindowBackgroundPixmap(display, window->client, None);
      XFreePixmap(display, window->kept);
    }
    window->kept = None;
    window->keptWhole = 0;
    window->drawnBits = bits;
    window->drawnInfo = info;
    window->drawnLayout = *layout;
  }
  return SendPicture(display, window, window->client, layout, bits, 0);
}

// Each of these would leave the window blank without a word: say why, once,
// rather than on every paint.
static void ReportUndrawable(const BITMAPINFO* info) {
  static int reported = 0;
  if (reported || info == NULL) return;
  reported = 1;
  fprintf(stderr,
          "エラー：この画像はウィンドウに描けません（%d x %d, %u ビット, "
          "圧縮形式 %u）.\n",
          (int)info->bmiHeader.biWidth, (int)info->bmiHeader.biHeight,
          (unsigned)info->bmiHeader.biBitCount,
          (unsigned)info->bmiHeader.biCompression);
}

static void ReportEmptyImage(const BITMAPINFO* info) {
  static int reported = 0;
  if (reported) return;
  reported = 1;
  fprintf(stderr,
          "エラー：画像に画素がないため、ウィンドウには何も表示されません"
          "（%d x %d）.\n",
          (int)info->bmiHeader.biWidth, (int)info->bmiHeader.biHeight);
}

static void ReportNoTrueColor(void) {
  static int reported = 0;
  if (reported) return;
  reported = 1;
  fprintf(stderr,
          "エラー：画面に TrueColor のビジュアルが無いため、画像を表示できま"
          "せん.\n");
}

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width,
                             DWORD height, int xSrc, int ySrc, UINT startScan,
                             UINT lines, const void* bits,
                             const BITMAPINFO* info, UINT colorUse) {
  X11Window* window = g_paint.window;
  Display* display = GetX11Display();
  if (dc != (HDC)&g_paint || window == NULL || window->frame == None ||
      display == NULL || bits == NULL || colorUse != DIB_RGB_COLORS) {
    return 0;
  }
  // However many rows an image of no width claims, there is nothing to draw.
  if (info != NULL &&
      (info->bmiHeader.biWidth == 0 || info->bmiHeader.biHeight == 0)) {
    ReportEmptyImage(info);
    return 0;
  }
  DibLayout layout;
  if (!ReadDibLayout(info, &layout)) {
    ReportUndrawable(info);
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
    ReportNoTrueColor();
    return 0;
  }
  int drawn = DrawPicture(display, window, g_paint.due, &layout,
                          (const BYTE*)bits, info);
  return drawn ? layout.height : 0;
}
