// The window's title and class in UTF-8, made through the wide calls, so
// the title reads right whatever the system's ANSI code page.
#include "platform/utf8.h"

// The class's name and the title: a few words each.
enum { kTextUnits = 256 };

static LPCWSTR ToWide(LPCSTR text, wchar_t* out) {
  if (text == NULL || IS_INTRESOURCE(text)) return (LPCWSTR)text;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out, kTextUnits) == 0)
    return NULL;
  return out;
}

HWND CreateWindowExUtf8(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                        DWORD style, int x, int y, int width, int height,
                        HWND parent, HMENU menu, HINSTANCE instance,
                        LPVOID param) {
  wchar_t wideClass[kTextUnits];
  wchar_t wideTitle[kTextUnits];
  LPCWSTR classW = ToWide(className, wideClass);
  LPCWSTR titleW = ToWide(windowName, wideTitle);
  if (classW == NULL || (windowName != NULL && titleW == NULL)) return NULL;
  HWND window = CreateWindowExW(exStyle, classW, titleW, style, x, y, width,
                                height, parent, menu, instance, param);
  // A class registered with the narrow call has a narrow window procedure,
  // and the title reached its default handling through the ANSI code page.
  // The wide default handling stores the title as it is: the caption, the
  // taskbar and other programs show that.
  if (window != NULL && titleW != NULL)
    DefWindowProcW(window, WM_SETTEXT, 0, (LPARAM)titleW);
  return window;
}
