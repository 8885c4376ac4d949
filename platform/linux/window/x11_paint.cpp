// Painting: a device context is the window itself. A DIB goes to the server
// in bands, in the window visual's own pixel format: a new picture straight
// into the window, and, once the program is idle, into a copy that the
// server keeps, which is also the window's background; a repaint copies that
// to the window, sending again only the bands whose bits have changed since.
#include <X11/Xutil.h>
#include <poll.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/window/band_upload.h"
#include "platform/linux/console/console_keyboard.h"
#include "platform/linux/window/dib_convert.h"
#include "platform/linux/window/server_copy.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_window.h"

// The window behind a device context, if it can still be drawn on.
static X11Window* FindDrawableWindow(HDC dc, Display** display) {
  X11Window* window = FindX11Window((HWND)dc);
  *display = GetX11Display();
  if (window == NULL || window->xid == None || *display == NULL) return NULL;
  return window;
}

HDC WINAPI BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  if (paint == NULL) return NULL;
  memset(paint, 0, sizeof *paint);
  Display* display;
  X11Window* window = FindDrawableWindow((HDC)handle, &display);
  if (window == NULL) return NULL;
  paint->hdc = (HDC)handle;
  paint->rcPaint.right = window->width;
  paint->rcPaint.bottom = window->height;
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  (void)handle;
  (void)paint;
  Display* display = GetX11Display();
  if (display != NULL) XFlush(display);
  return TRUE;
}

// A screen without a TrueColor visual cannot show colours as they are:
// better one line than a window that stays black without a word.
static void ReportNoTrueColor(void) {
  static int reported = 0;
  if (reported) return;
  reported = 1;
  fprintf(stderr,
          "エラー：画面に TrueColor のビジュアルが無いため、画像を表示できま"
          "せん.\n");
}

static int BandHeight(const DibLayout* layout, int row, int bandRows) {
  return layout->height - row < bandRows ? layout->height - row : bandRows;
}

// Sends the picture straight into the window, band after band.
static int DrawIntoWindow(Display* display, X11Window* window, int xDest,
                          int yDest, const DibLayout* layout,
                          const BYTE* bits) {
  BandUpload upload;
  int bandRows = BandRowsFor(layout);
  if (!StartBandUpload(&upload, display, window, window->xid, xDest, yDest,
                       layout, bits, bandRows)) {
    return 0;
  }
  int sent = 1;
  for (int row = 0; row < layout->height && sent; row += bandRows) {
    sent = UploadBand(&upload, row, BandHeight(layout, row, bandRows));
  }
  return FinishBandUpload(&upload) && sent;
}

// What UpdateServerCopy does with each band once the copy holds it.
enum BandPace {
  kCopyToWindow,  // copies it into the window
  kLetOthersIn,   // waits until the server has it, which then answers other
                  // clients between bands instead of only after the image,
                  // and stops there when the program has input to answer
};

// An X event or a key in the console: the program has something to answer.
static int IsInputWaiting(Display* display) {
  if (XPending(display) > 0) return 1;
  int keyFd = ConsoleKeyWaitFd();
  if (keyFd < 0) return 0;
  struct pollfd ready = {keyFd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

// Brings the server's copy up to date with the bits: each band is hashed,
// and one whose bits differ from those it was drawn from (or that was never
// drawn) is sent anew. With kCopyToWindow that band is copied into the
// window, while the next is hashed here; so is every band when the
// background does not show the picture or did not for an exposure. Where it
// does, the server has already filled every exposed part with the picture,
// and the rest of the window still shows it: a paint is clipped to what
// needs painting, as on Windows.
static int UpdateServerCopy(Display* display, X11Window* window, BandPace pace,
                            int xDest, int yDest, const DibLayout* layout,
                            const BYTE* bits) {
  ServerCopy* copy = &window->copy;
  int copyAll = window->backgroundSince == 0 || window->staleExposure;
  BandUpload upload;
  int uploading = 0;
  int updated = 1;
  for (int band = 0; band < copy->bandCount && updated; ++band) {
    int row = band * copy->bandRows;
    int rows = BandHeight(layout, row, copy->bandRows);
    KeptBand* kept = &copy->bands[band];
    uint64_t hash = HashBandBits(layout, bits, row, rows);
    int changed = !kept->drawn || kept->hash != hash;
    if (changed) {
      kept->drawn = 0;
      if (!uploading) {
        uploading = StartBandUpload(&upload, display, window, copy->pixmap, 0,
                                    0, layout, bits, copy->bandRows);
        if (!uploading) return 0;
      }
      if (!UploadBand(&upload, row, rows)) break;
      if (pace == kLetOthersIn && !WaitForBands(&upload)) break;
      kept->drawn = 1;
      kept->hash = hash;
    }
    if (pace == kLetOthersIn && band + 1 < copy->bandCount &&
        IsInputWaiting(display)) {
      break;  // the rest at the next idle turn
    }
    if (pace == kCopyToWindow && (changed || copyAll)) {
      XCopyArea(display, copy->pixmap, window->xid, window->gc, 0, row,
                (unsigned)layout->width, (unsigned)rows, xDest, yDest + row);
      XFlush(display);
      updated = !IsX11ConnectionLost();
      if (updated) ++g_x11PaintCounts.copiedBands;
    }
  }
  if (uploading && !FinishBandUpload(&upload)) updated = 0;
  updated = updated && !IsX11ConnectionLost();
  if (updated && pace == kCopyToWindow) window->staleExposure = 0;
  return updated;
}

static int HoldsWholePicture(const ServerCopy* copy) {
  if (copy->pixmap == None || copy->bands == NULL) return 0;
  for (int band = 0; band < copy->bandCount; ++band) {
    if (!copy->bands[band].drawn) return 0;
  }
  return 1;
}

// Where the server's copy is the whole client area, it is also the window's
// background: the server then fills an uncovered part with the picture at
// once, as a compositor keeps a Windows window's picture, before WM_PAINT
// is even sent. Anything else (a picture that does not fill the window from
// its origin, or none kept) leaves no background, since the server would
// tile the pixmap or show a picture no longer painted.
static int IsPictureBackground(const X11Window* window, int xDest, int yDest,
                               const DibLayout* layout) {
  return xDest == 0 && yDest == 0 && layout->width == window->width &&
         layout->height == window->height && HoldsWholePicture(&window->copy);
}

static void SetPictureBackground(Display* display, X11Window* window, int xDest,
                                 int yDest, const DibLayout* layout) {
  Pixmap background = IsPictureBackground(window, xDest, yDest, layout)
                          ? window->copy.pixmap
                          : None;
  window->backgroundSince = background != None ? NextRequest(display) : 0;
  XSetWindowBackgroundPixmap(display, window->xid, background);
}

// The picture the server keeps, painted where the window procedure asks:
// when that changes whether the copy can be the background, the window is
// drawn whole again for the new one.
static int RepaintFromServerCopy(Display* display, X11Window* window, int xDest,
                                 int yDest, const DibLayout* layout,
                                 const BYTE* bits) {
  int wanted = IsPictureBackground(window, xDest, yDest, layout);
  if (wanted != (window->backgroundSince != 0)) {
    SetPictureBackground(display, window, xDest, yDest, layout);
    window->staleExposure = 1;
  }
  return UpdateServerCopy(display, window, kCopyToWindow, xDest, yDest, layout,
                          bits);
}

static void ClearPictureBackground(Display* display, X11Window* window) {
  if (window->backgroundSince == 0) return;
  window->backgroundSince = 0;
  XSetWindowBackgroundPixmap(display, window->xid, None);
}

// A picture the server holds no whole copy of goes straight into the window,
// so that it shows at once. The copy for the repaints is made later, once
// the program is idle (BuildServerCopy): a new pixmap's memory is slow for
// the server to fill the first time, and other clients reacting to the new
// picture (a window manager, a compositor) should not wait behind that.
static int DrawNewPicture(Display* display, X11Window* window, int xDest,
                          int yDest, const DibLayout* layout,
                          const BYTE* bits) {
  // A background kept from an earlier picture would show that one.
  ClearPictureBackground(display, window);
  window->drawnWholeSince = NextRequest(display);
  if (!DrawIntoWindow(display, window, xDest, yDest, layout, bits)) return 0;
  window->staleExposure = 0;  // drawn whole; an exposure meanwhile says so
  window->copyDue = 1;
  window->copyIdle = 0;
  return 1;
}

// The paint the queue makes for the copy: the window shows the picture
// already, so only the server's copy is brought up to date, band by band,
// letting other clients in between and stopping when the program has input
// to answer. Once it holds the whole picture it is the background, and
// repaints come from it.
static int BuildServerCopy(Display* display, X11Window* window, int xDest,
                           int yDest, const DibLayout* layout,
                           const BYTE* bits) {
  // Exposed since it was drawn: the window comes first.
  if (window->staleExposure) {
    return DrawNewPicture(display, window, xDest, yDest, layout, bits);
  }
  if (!IsServerCopyFor(&window->copy, layout) &&
      !CreateServerCopy(display, DefaultRootWindow(display), window->depth,
                        layout, &window->copy)) {
    window->copyDue = 0;  // no memory for one: repaints draw straight
    return !IsX11ConnectionLost();
  }
  if (!UpdateServerCopy(display, window, kLetOthersIn, xDest, yDest, layout,
                        bits)) {
    return 0;
  }
  if (HoldsWholePicture(&window->copy)) {
    SetPictureBackground(display, window, xDest, yDest, layout);
    window->copyDue = 0;
  }
  return 1;
}

static int PutDib(Display* display, X11Window* window, int xDest, int yDest,
                  const DibLayout* layout, const BYTE* bits) {
  if (window->visual->c_class != TrueColor) {
    ReportNoTrueColor();
    return 0;
  }
  int drawn;
  if (window->copyPaint) {
    window->copyPaint = 0;
    drawn = BuildServerCopy(display, window, xDest, yDest, layout, bits);
  } else if (!window->copyDue && IsServerCopyFor(&window->copy, layout)) {
    drawn = RepaintFromServerCopy(display, window, xDest, yDest, layout, bits);
  } else {
    drawn = DrawNewPicture(display, window, xDest, yDest, layout, bits);
  }
  return drawn ? layout->height : 0;
}

// An image the window cannot draw would leave it blank without a word: say so,
// once, rather than on every paint.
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

// An image without pixels leaves its window an empty square: say why, once.
static void ReportEmptyImage(const BITMAPINFO* info) {
  static int reported = 0;
  if (reported) return;
  reported = 1;
  fprintf(stderr,
          "エラー：画像に画素がないため、ウィンドウには何も表示されません"
          "（%d x %d）.\n",
          (int)info->bmiHeader.biWidth, (int)info->bmiHeader.biHeight);
}

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width,
                             DWORD height, int xSrc, int ySrc, UINT startScan,
                             UINT lines, const void* bits,
                             const BITMAPINFO* info, UINT colorUse) {
  Display* display;
  X11Window* window = FindDrawableWindow(dc, &display);
  if (window == NULL || bits == NULL || colorUse != DIB_RGB_COLORS) return 0;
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
  // Only the whole image, drawn in one call from its first scan line.
  if (xSrc != 0 || ySrc != 0 || startScan != 0) return 0;
  if (width != (DWORD)layout.width || height != (DWORD)layout.height ||
      lines != height) {
    return 0;
  }
  return PutDib(display, window, xDest, yDest, &layout, (const BYTE*)bits);
}
