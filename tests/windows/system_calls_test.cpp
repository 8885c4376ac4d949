// What the program hands to user32 and comdlg32 on this platform, seen by
// redirecting its imports, and that the real system accepts it. Its title
// and filter go through the wide calls, so they read right whatever the
// ANSI code page; windows_tests also runs these in a Western locale.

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
#include "platform/utf8.h"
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

const wchar_t kTitle[] = L"\u8868\u793A\u30A6\u30A3\u30F3\u30C9\u30A6";
// "BMPファイル(*.bmp)", NUL, "*.bmp", and the double NUL that ends the list
const std::wstring kFilter(L"BMP\u30D5\u30A1\u30A4\u30EB(*.bmp)\0*.bmp\0\0",
                           22);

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
  std::wstring windowClass;
  std::wstring title;
  DWORD style;
  int x, y, width, height;
  HWND parent;
  HMENU menu;
  LPVOID param;
  int dialogCalls;
  OPENFILENAMEW ofn;
  std::wstring filter;
  wchar_t initialName;
};
Recorded g_seen;

typedef ATOM(WINAPI* RegisterClassExAFn)(const WNDCLASSEXA*);
typedef LONG_PTR(WINAPI* GetWindowLongFn)(HWND, int);
typedef HWND(WINAPI* CreateWindowExWFn)(DWORD, LPCWSTR, LPCWSTR, DWORD, int,
                                        int, int, int, HWND, HMENU, HINSTANCE,
                                        LPVOID);
typedef BOOL(WINAPI* GetOpenFileNameWFn)(OPENFILENAMEW*);
RegisterClassExAFn g_registerClassExA;
GetWindowLongFn g_getWindowLong;
CreateWindowExWFn g_createWindowExW;
GetOpenFileNameWFn g_getOpenFileNameW;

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

HWND WINAPI SeeCreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title,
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
  return g_createWindowExW(exStyle, className, title, style, x, y, width,
                           height, parent, menu, instance, param);
}

BOOL WINAPI SeeGetOpenFileNameW(OPENFILENAMEW* ofn) {
  g_seen.dialogCalls++;
  g_seen.ofn = *ofn;
  // The filter runs to its double NUL.
  const wchar_t* end = ofn->lpstrFilter;
  while (end[0] != '\0' || end[1] != '\0') end++;
  g_seen.filter.assign(ofn->lpstrFilter, end + 2 - ofn->lpstrFilter);
  g_seen.initialName = ofn->lpstrFile[0];
  return g_getOpenFileNameW(ofn);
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
    g_createWindowExW = (CreateWindowExWFn)PatchImport(
        "user32.dll", "CreateWindowExW", (void*)SeeCreateWindowExW);
    g_getOpenFileNameW = (GetOpenFileNameWFn)PatchImport(
        "comdlg32.dll", "GetOpenFileNameW", (void*)SeeGetOpenFileNameW);
    ASSERT_NE(g_registerClassExA, nullptr);
    ASSERT_NE(g_getWindowLong, nullptr) << kInstanceFunction;
    ASSERT_NE(g_createWindowExW, nullptr);
    ASSERT_NE(g_getOpenFileNameW, nullptr);
  }

  void TearDown() override {
    RestoreImport("user32.dll", "RegisterClassExA", (void*)g_registerClassExA);
    RestoreImport("user32.dll", kInstanceFunction, (void*)g_getWindowLong);
    RestoreImport("user32.dll", "CreateWindowExW", (void*)g_createWindowExW);
    RestoreImport("comdlg32.dll", "GetOpenFileNameW",
                  (void*)g_getOpenFileNameW);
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
  EXPECT_EQ(g_seen.windowClass, L"TEST");
  EXPECT_EQ(g_seen.title, kTitle);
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
  // The title as the system keeps it and draws it in the caption.
  wchar_t title[32];
  InternalGetWindowText(window, title, 32);
  EXPECT_EQ(std::wstring(title), kTitle);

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
  StartAnswering(&answer, L"");
  char path[kPathSize] = "untouched";
  int ok = SelectBitmapFile(path);
  ASSERT_TRUE(FinishAnswering(&answer)) << "no dialog appeared";
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "the dialog failed, not cancelled";
  EXPECT_STREQ(path, "untouched");

  EXPECT_EQ(g_seen.dialogCalls, 1);
  EXPECT_EQ(g_seen.ofn.lStructSize, kDialogSize);
  EXPECT_EQ(g_seen.filter, kFilter);
  EXPECT_EQ(g_seen.ofn.nFilterIndex, 1u);
  EXPECT_EQ(g_seen.ofn.nMaxFile, (DWORD)MAX_PATH);
  EXPECT_EQ(g_seen.initialName, L'\0');
  EXPECT_EQ(g_seen.ofn.Flags, 0x1004u);
  EXPECT_EQ(g_seen.ofn.hwndOwner, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrTitle, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrInitialDir, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrDefExt, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrCustomFilter, nullptr);
  EXPECT_EQ(g_seen.ofn.lpstrFileTitle, nullptr);
}

// n hiragana "あ" (82 A0 in Shift_JIS).
std::wstring Hiragana(size_t n) { return std::wstring(n, L'\u3042'); }
std::string HiraganaHex(size_t n) {
  std::string hex;
  for (size_t i = 0; i < n; i++) hex += "82 A0 ";
  return hex;
}

// Whatever characters the chosen name has, the file opens; the name line,
// here redirected, shows each character Shift_JIS cannot hold as '?'.
TEST_F(SystemCallsTest, LoaderOpensTheFileChosenInTheDialogWhateverItsName) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // Over 255 bytes in code page 932, under MAX_PATH characters: folders
  // and a name, each short enough for the Unix side's 255 bytes.
  std::wstring folders = dir;
  for (int i = 0; i < 3; i++) {
    folders += Hiragana(60) + L"\\";
    CreateDirectoryW(folders.c_str(), NULL);
  }
  size_t longName = 255 - folders.size() - 4;
  std::vector<uint8_t> good = MakeBmp(BmpShape());
  std::vector<uint8_t> notBmp = good;
  notBmp[0] = 'P';
  const std::string kNoError;
  // "エラー：BMPフォーマットでは無い."
  const std::string kNotBmp =
      "83 47 83 89 81 5B 81 46 42 4D 50 83 74 83 48 81 5B 83 7D 83 62 83 67 "
      "82 C5 82 CD 96 B3 82 A2 2E 0D 0A";
  const struct {
    std::wstring name;
    const std::vector<uint8_t>* file;
    std::string shown;  // hex, between the brackets of the name line
    std::string err;    // hex
  } cases[] = {
      {L"chosen.old.bmp", &good, "63 68 6F 73 65 6E 2E 6F 6C 64 2E 62 6D 70",
       kNoError},
      {L"caf\u00E9.bmp", &good, "63 61 66 3F 2E 62 6D 70", kNoError},
      {L"\uD55C\uAE00.bmp", &good, "3F 3F 2E 62 6D 70", kNoError},
      {L"\u8868.bmp", &good, "95 5C 2E 62 6D 70", kNoError},  // 表
      {folders.substr(wcslen(dir)) + Hiragana(longName) + L".bmp", &good,
       HiraganaHex(longName) + "2E 62 6D 70", kNoError},
      {L"\u00E9\u8868.bmp", &notBmp, "3F 95 5C 2E 62 6D 70", kNotBmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown);
    std::wstring path = std::wstring(dir) + c.name;
    ASSERT_LT(path.size(), (size_t)MAX_PATH);
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(c.file->data(), 1, c.file->size(), f);
    fclose(f);

    DialogAnswer answer;
    StartAnswering(&answer, path);
    BYTE* slot = nullptr;
    BITMAPFILEHEADER header;
    int ok = 0;
    CapturedOutput got =
        CaptureOutput([&] { ok = LoadBitmapImage(&slot, &header); });
    EXPECT_TRUE(FinishAnswering(&answer)) << "no dialog appeared";
    EXPECT_FALSE(answer.refused) << "the dialog did not take the path";
    EXPECT_EQ(ok, c.err.empty()) << got.err;
    // "ファイル名 = [" name "]"
    EXPECT_EQ(Hex(got.out.substr(0, got.out.find('\n') + 1)),
              Hex(FromHex("83 74 83 40 83 43 83 8B 96 BC 20 3D 20 5B") +
                  FromHex(c.shown.c_str()) + FromHex("5D 0D 0A")));
    EXPECT_EQ(Hex(got.err), Hex(FromHex(c.err.c_str())));
    if (ok) {
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(memcmp(slot, good.data() + 14, good.size() - 14), 0);
    }
    free(slot);
    _wremove(path.c_str());
  }
  for (int i = 0; i < 3; i++) {
    RemoveDirectoryW(folders.c_str());
    folders.resize(folders.size() - 61);
  }
}

TEST_F(SystemCallsTest, CancelledDialogLeavesTheSlotAndPrintsNothing) {
  DialogAnswer answer;
  StartAnswering(&answer, L"");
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
