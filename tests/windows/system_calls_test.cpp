// What the program hands to user32 and comdlg32 on this platform, seen by
// redirecting its imports, and that the real system accepts it.

#include <windows.h>
#include <commdlg.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/image_globals.h"
#include "app/view_window.h"
#include "bitmap/bitmap_loader.h"
#include "bitmap/bmp_fixture.h"
#include "capture_fixture.h"
#include "dialog_fixture.h"
#include "import_fixture.h"

namespace {

// The structure sizes each platform's calls expect, and how each asks for the
// instance handle: 32-bit Windows has GetWindowLongA with GWL_HINSTANCE, and
// GetWindowLongPtrA is another name for it there.
#ifdef _WIN64
const UINT kClassSize = 80;
const DWORD kDialogSize = 136;
const char kInstanceFunction[] = "GetWindowLongPtrA";
#else
const UINT kClassSize = 48;
const DWORD kDialogSize = 76;
const char kInstanceFunction[] = "GetWindowLongA";
#endif

// "表示ウィンドウ"
const char kTitle[] = "95 5C 8E A6 83 45 83 42 83 93 83 68 83 45";
// "BMPファイル(*.bmp)", NUL, "*.bmp", and the double NUL that ends the list
const char kFilter[] =
    "42 4D 50 83 74 83 40 83 43 83 8B 28 2A 2E 62 6D 70 29 00 2A 2E 62 6D 70 "
    "00 00";

struct Recorded {
  int classCalls;
  WNDCLASSEXA wc;
  std::string className;
  ATOM atom;
  int instanceCalls;
  HWND instanceWindow;
  int instanceIndex;
  int createCalls;
  DWORD exStyle;
  std::string windowClass;
  std::string title;
  DWORD style;
  int x, y, width, height;
  HWND parent;
  HMENU menu;
  LPVOID param;
  int dialogCalls;
  OPENFILENAMEA ofn;
  std::string filter;
  char initialName;
};
Recorded g_seen;

typedef ATOM(WINAPI* RegisterClassExAFn)(const WNDCLASSEXA*);
typedef LONG_PTR(WINAPI* GetWindowLongFn)(HWND, int);
typedef HWND(WINAPI* CreateWindowExAFn)(DWORD, LPCSTR, LPCSTR, DWORD, int, int,
                                        int, int, HWND, HMENU, HINSTANCE,
                                        LPVOID);
typedef BOOL(WINAPI* GetOpenFileNameAFn)(OPENFILENAMEA*);
RegisterClassExAFn g_registerClassExA;
GetWindowLongFn g_getWindowLong;
CreateWindowExAFn g_createWindowExA;
GetOpenFileNameAFn g_getOpenFileNameA;

ATOM WINAPI SeeRegisterClassExA(const WNDCLASSEXA* wc) {
  g_seen.classCalls++;
  g_seen.wc = *wc;
  g_seen.className = wc->lpszClassName;
  g_seen.atom = g_registerClassExA(wc);
  return g_seen.atom;
}

LONG_PTR WINAPI SeeGetWindowLong(HWND window, int index) {
  g_seen.instanceCalls++;
  g_seen.instanceWindow = window;
  g_seen.instanceIndex = index;
  return g_getWindowLong(window, index);
}

HWND WINAPI SeeCreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title,
                               DWORD style, int x, int y, int width, int height,
                               HWND parent, HMENU menu, HINSTANCE instance,
                               LPVOID param) {
  g_seen.createCalls++;
  g_seen.exStyle = exStyle;
  g_seen.windowClass = className;
  g_seen.title = title;
  g_seen.style = style;
  g_seen.x = x;
  g_seen.y = y;
  g_seen.width = width;
  g_seen.height = height;
  g_seen.parent = parent;
  g_seen.menu = menu;
  g_seen.param = param;
  return g_createWindowExA(exStyle, className, title, style, x, y, width,
                           height, parent, menu, instance, param);
}

BOOL WINAPI SeeGetOpenFileNameA(OPENFILENAMEA* ofn) {
  g_seen.dialogCalls++;
  g_seen.ofn = *ofn;
  // The filter runs to its double NUL.
  const char* end = ofn->lpstrFilter;
  while (end[0] != '\0' || end[1] != '\0') end++;
  g_seen.filter.assign(ofn->lpstrFilter, end + 2 - ofn->lpstrFilter);
  g_seen.initialName = ofn->lpstrFile[0];
  return g_getOpenFileNameA(ofn);
}

class SystemCallsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen = Recorded();
    g_seen.instanceWindow = (HWND)1;
    g_registerClassExA = (RegisterClassExAFn)PatchImport(
        "user32.dll", "RegisterClassExA", (void*)SeeRegisterClassExA);
    g_getWindowLong = (GetWindowLongFn)PatchImport(
        "user32.dll", kInstanceFunction, (void*)SeeGetWindowLong);
    g_createWindowExA = (CreateWindowExAFn)PatchImport(
        "user32.dll", "CreateWindowExA", (void*)SeeCreateWindowExA);
    g_getOpenFileNameA = (GetOpenFileNameAFn)PatchImport(
        "comdlg32.dll", "GetOpenFileNameA", (void*)SeeGetOpenFileNameA);
    ASSERT_NE(g_registerClassExA, nullptr);
    ASSERT_NE(g_getWindowLong, nullptr) << kInstanceFunction;
    ASSERT_NE(g_createWindowExA, nullptr);
    ASSERT_NE(g_getOpenFileNameA, nullptr);
  }

  void TearDown() override {
    RestoreImport("user32.dll", "RegisterClassExA", (void*)g_registerClassExA);
    RestoreImport("user32.dll", kInstanceFunction, (void*)g_getWindowLong);
    RestoreImport("user32.dll", "CreateWindowExA", (void*)g_createWindowExA);
    RestoreImport("comdlg32.dll", "GetOpenFileNameA",
                  (void*)g_getOpenFileNameA);
  }
};

TEST_F(SystemCallsTest, ViewWindowIsRegisteredAndCreatedAsThisPlatformWants) {
  // Wider than the smallest window with a caption the system allows.
  BmpShape shape;
  shape.width = 200;
  shape.height = 120;
  std::vector<uint8_t> file = MakeBmp(shape);
  std::vector<BYTE> payload(file.begin() + 14, file.end());
  g_image1 = payload.data();
  g_pixels1 = payload.data() + 40;

  HWND window = CreateViewWindow(payload.data());

  EXPECT_EQ(g_seen.instanceCalls, 1);
  EXPECT_EQ(g_seen.instanceWindow, nullptr);
  EXPECT_EQ(g_seen.instanceIndex, -6);  // GWL(P)_HINSTANCE

  EXPECT_EQ(g_seen.classCalls, 1);
  EXPECT_EQ(g_seen.wc.cbSize, kClassSize);
  EXPECT_NE(g_seen.atom, 0) << "the system refused the class";
  EXPECT_EQ(g_seen.className, "TEST");
  EXPECT_EQ(g_seen.wc.style, 0u);
  EXPECT_EQ(g_seen.wc.lpfnWndProc, ViewWindowProc);
  EXPECT_EQ(g_seen.wc.hInstance, nullptr);
  EXPECT_EQ(g_seen.wc.hCursor, LoadCursorA(NULL, IDC_ARROW));
  EXPECT_EQ(g_seen.wc.hIcon, nullptr);
  EXPECT_EQ(g_seen.wc.hIconSm, nullptr);
  EXPECT_EQ(g_seen.wc.hbrBackground, nullptr);
  EXPECT_EQ(g_seen.wc.lpszMenuName, nullptr);
  EXPECT_EQ(g_seen.wc.cbClsExtra, 0);
  EXPECT_EQ(g_seen.wc.cbWndExtra, 0);

  EXPECT_EQ(g_seen.createCalls, 1);
  EXPECT_EQ(g_seen.windowClass, "TEST");
  EXPECT_EQ(Hex(g_seen.title), Hex(FromHex(kTitle)));
  EXPECT_EQ(g_seen.exStyle, 0u);
  EXPECT_EQ(g_seen.style, 0x10080000u);
  EXPECT_EQ(g_seen.x, (int)CW_USEDEFAULT);
  EXPECT_EQ(g_seen.y, (int)CW_USEDEFAULT);
  EXPECT_EQ(g_seen.width, 200 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(g_seen.height, 120 + 2 * GetSystemMetrics(SM_CYDLGFRAME) +
                               GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(g_seen.parent, nullptr);
  EXPECT_EQ(g_seen.menu, nullptr);
  EXPECT_EQ(g_seen.param, nullptr);
  ASSERT_NE(window, nullptr);

  // Frame and caption are what the metrics said: the client area is the
  // image.
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 200);
  EXPECT_EQ(client.bottom - client.top, 120);

  // The window procedure answers its destruction with the quit message,
  // which must not be left for the next test's dialog.
  DestroyWindow(window);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
  UnregisterClassA("TEST", NULL);
  g_image1 = g_pixels1 = NULL;
}

TEST_F(SystemCallsTest, FileDialogGetsThisPlatformsStructureAndCancels) {
  DialogAnswer answer;
  StartAnswering(&answer, "");
  char path[260] = "untouched";
  int ok = SelectBitmapFile(path);
  ASSERT_TRUE(FinishAnswering(&answer)) << "no dialog appeared";
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "the dialog failed, not cancelled";
  EXPECT_STREQ(path, "untouched");

  EXPECT_EQ(g_seen.dialogCalls, 1);
  EXPECT_EQ(g_seen.ofn.lStructSize, kDialogSize);
  EXPECT_EQ(Hex(g_seen.filter), Hex(FromHex(kFilter)));
  EXPECT_EQ(g_seen.ofn.nFilterIndex, 1u);
  EXPECT_EQ(g_seen.ofn.nMaxFile, 256u);
  EXPECT_EQ(g_seen.initialName, '\0');
  EXPECT_EQ(g_seen.ofn.Flags, 0x1004u);
  EXPECT_EQ(g_seen.ofn.hwndOwner, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrTitle, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrInitialDir, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrDefExt, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrCustomFilter, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrFileTitle, nullptr);
}

TEST_F(SystemCallsTest, LoaderLoadsTheFileChosenInTheDialog) {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  std::string path = std::string(dir) + "chosen.old.bmp";
  std::vector<uint8_t> file = MakeBmp(BmpShape());
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  DialogAnswer answer;
  StartAnswering(&answer, path);
  BYTE* slot = nullptr;
  BITMAPFILEHEADER header;
  int ok = 0;
  CapturedOutput got =
      CaptureOutput([&] { ok = LoadBitmapImage(&slot, &header); });
  ASSERT_TRUE(FinishAnswering(&answer)) << "no dialog appeared";
  EXPECT_EQ(ok, 1) << got.err;
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(memcmp(slot, file.data() + 14, file.size() - 14), 0);
  // "ファイル名 = [chosen.old.bmp]" and the size line
  EXPECT_EQ(got.out.substr(0, got.out.find('\n') + 1),
            FromHex("83 74 83 40 83 43 83 8B 96 BC 20 3D 20 5B 63 68 6F 73 "
                    "65 6E 2E 6F 6C 64 2E 62 6D 70 5D 0D 0A"));
  free(slot);
  remove(path.c_str());
}

TEST_F(SystemCallsTest, CancelledDialogLeavesTheSlotAndPrintsNothing) {
  DialogAnswer answer;
  StartAnswering(&answer, "");
  BYTE marker = 0;
  BYTE* slot = &marker;
  BITMAPFILEHEADER header;
  int ok = 1;
  CapturedOutput got =
      CaptureOutput([&] { ok = LoadBitmapImage(&slot, &header); });
  ASSERT_TRUE(FinishAnswering(&answer)) << "no dialog appeared";
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(slot, &marker);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
}

}  // namespace
