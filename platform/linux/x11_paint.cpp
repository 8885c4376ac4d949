// Painting: a device context is the window itself, and a DIB goes to the
// server as an XImage in the window visual's own pixel format.
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/dib_convert.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window.h"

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

static void StorePixel32(BYTE* p, uint32_t pixel, int byteOrder) {
  if (byteOrder == LSBFirst) {
    p[0] = (BYTE)pixel;
    p[1] = (BYTE)(pixel >> 8);
    p[2] = (BYTE)(pixel >> 16);
    p[3] = (BYTE)(pixel >> 24);
  } else {
    p[0] = (BYTE)(pixel >> 24);
    p[1] = (BYTE)(pixel >> 16);
    p[2] = (BYTE)(pixel >> 8);
    p[3] = (BYTE)pixel;
  }
}

// Fills the image row by row from the DIB. 32 bits per pixel is written
// directly in the server's byte order; anything else goes through XPutPixel,
// which knows every layout.
static void FillImage(XImage* image, const DibLayout* layout, const BYTE* bits,
                      const PixelMasks* visualMasks, uint32_t* rgbRow) {
  int plain = HasPlainRgbMasks(visualMasks);
  for (int y = 0; y < layout->height; ++y) {
    ConvertDibRow(layout, bits, y, rgbRow);
    if (image->bits_per_pixel == 32) {
      BYTE* row = (BYTE*)image->data + (size_t)y * image->bytes_per_line;
      for (int x = 0; x < layout->width; ++x) {
        uint32_t pixel =
            plain ? rgbRow[x] : PackRgbPixel(visualMasks, rgbRow[x]);
        StorePixel32(row + (size_t)x * 4, pixel, image->byte_order);
      }
    } else {
      for (int x = 0; x < layout->width; ++x) {
        XPutPixel(image, x, y, PackRgbPixel(visualMasks, rgbRow[x]));
      }
    }
  }
}

static int PutDib(Display* display, X11Window* window, int xDest, int yDest,
                  const DibLayout* layout, const BYTE* bits) {
  PixelMasks visualMasks;
  Visual* visual = window->visual;
  if (visual->c_class != TrueColor ||
      !ReadPixelMasks((uint32_t)visual->red_mask, (uint32_t)visual->green_mask,
                      (uint32_t)visual->blue_mask, &visualMasks)) {
    return 0;
  }
  XImage* image =
      XCreateImage(display, visual, (unsigned)window->depth, ZPixmap, 0, NULL,
                   (unsigned)layout->width, (unsigned)layout->height, 32, 0);
  if (image == NULL) return 0;
  // The pixel buffer is ours: XDestroyImage must not free it.
  BYTE* data = (BYTE*)malloc((size_t)image->bytes_per_line * layout->height);
  uint32_t* rgbRow = (uint32_t*)malloc((size_t)layout->width * 4);
  int drawn = 0;
  if (data != NULL && rgbRow != NULL) {
    image->data = (char*)data;
    FillImage(image, layout, bits, &visualMasks, rgbRow);
    XPutImage(display, window->xid, window->gc, image, 0, 0, xDest, yDest,
              (unsigned)layout->width, (unsigned)layout->height);
    drawn = layout->height;
  }
  image->data = NULL;
  XDestroyImage(image);
  free(rgbRow);
  free(data);
  return drawn;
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
  if (layout.width == 0 || layout.height == 0) return 0;
  return PutDib(display, window, xDest, yDest, &layout, (const BYTE*)bits);
}
