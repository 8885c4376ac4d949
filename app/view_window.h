#pragma once

#include "platform/platform.h"

// Registers the "TEST" class and opens a visible window whose client area
// fits the image whose payload is given. Null when that fails.
HWND CreateViewWindow(const BYTE* image);

LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wParam,
                                LPARAM lParam);
