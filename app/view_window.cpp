/*
 * Opens a fixed window for one image and repaints it from the globals. CreateViewWindow uses its
 * argument only for the size; PaintImage draws g_image1 and g_pixels1, so both must be set before
 * the window appears.
 */
#include "app/view_window.h"

#include <cstring>

#include "app/image_globals.h"
#include "bitmap/bitmap_info.h"
#include "platform/utf8.h"

HWND CreateViewWindow(const BYTE* image) {
  HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(NULL, GWLP_HINSTANCE);

  WNDCLASSEXA wc;
  memset(&wc, 0, sizeof wc);
  wc.cbSize = kWndClassExSize;
  wc.lpfnWndProc = ViewWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  wc.lpszClassName = "TEST";
  if (RegisterClassExA(&wc) == 0) return NULL;

  int caption = GetSystemMetrics(SM_CYCAPTION);
  int frameWidth = GetSystemMetrics(SM_CXDLGFRAME);
  int frameHeight = GetSystemMetrics(SM_CYDLGFRAME);
  // CreateWindowEx takes the outer size, so both borders and the caption are added. With borders
  // of 3 and a caption of 23, a 640x480 image gives 646x509.
  int width = ImageWidth(image) + 2 * frameWidth;
  int height = ImageHeight(image) + 2 * frameHeight + caption;
  return CreateWindowExUtf8(
      0, "TEST", "表示ウィンドウ", WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
      CW_USEDEFAULT, width, height, NULL, NULL, instance, NULL);
}

// Draws the whole image at the client origin, whatever part needs painting.
static void PaintImage(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint validates the update region; without it Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  LONG width = ImageWidth(g_image1);
  LONG height = ImageHeight(g_image1);
  SetDIBitsToDevice(dc, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0,
                    (UINT)height, g_pixels1, (const BITMAPINFO*)g_image1,
                    DIB_RGB_COLORS);
  EndPaint(window, &paint);
}

LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // The WM_QUIT this posts is what ends RunWaitLoop.
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      PaintImage(window);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}
