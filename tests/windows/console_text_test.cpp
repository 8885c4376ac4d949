// The program's lines on a console of this process's own, read back from
// the console's screen buffer: the characters they are, whatever the
// console's code page; keys typed ahead dropped; an error kept on screen.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap_loader.h"
#include "bitmap/bmp_fixture.h"
#include "console_fixture.h"
#include "platform/console.h"
#include "platform/utf8.h"

namespace {

// "エラー：BMPフォーマットでは無い."
const wchar_t kNotBmp[] =
    L"\u30A8\u30E9\u30FC\uFF1ABMP\u30D5\u30A9\u30FC\u30DE\u30C3\u30C8"
    L"\u3067\u306F\u7121\u3044.";
// "何かキーを押すと閉じます..."
const wchar_t kClosePrompt[] =
    L"\u4F55\u304B\u30AD\u30FC\u3092\u62BC\u3059\u3068\u9589\u3058\u307E"
    L"\u3059...";

// One console for all of them: the C runtime opens the console's input
// once, at the first _kbhit, and keeps that handle.
class ConsoleTextTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WithStandardHandlesKept(FreeConsole);
    WithStandardHandlesKept(AllocConsole);
    screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_EXISTING, 0, NULL);
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                         OPEN_EXISTING, 0, NULL);
  }

  static void TearDownTestSuite() {
    CloseHandle(input_);
    CloseHandle(screen_);
    WithStandardHandlesKept(FreeConsole);
  }

  void SetUp() override {
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << "no console";
    ASSERT_NE(input_, INVALID_HANDLE_VALUE) << "no console";
    FlushConsoleInputBuffer(input_);
    ClearScreen();
  }

  // Points the C runtime's standard output and error at the console for the
  // time of run, as when the program is started in one.
  void OnConsole(const std::function<void()>& run) {
    fflush(stdout);
    fflush(stderr);
    int saved[2] = {_dup(1), _dup(2)};
    // Read access too, as a console inherited from cmd has: without it the
    // console's mode cannot be asked.
    HANDLE handle;
    DuplicateHandle(GetCurrentProcess(), screen_, GetCurrentProcess(), &handle,
                    0, FALSE, DUPLICATE_SAME_ACCESS);
    int console = _open_osfhandle((intptr_t)handle, _O_TEXT);
    ASSERT_GE(console, 0);
    _dup2(console, 1);
    _dup2(console, 2);
    _close(console);
    run();
    fflush(stdout);
    fflush(stderr);
    _dup2(saved[0], 1);
    _dup2(saved[1], 2);
    _close(saved[0]);
    _close(saved[1]);
  }

  // The screen's rows up to the cursor's, without their trailing blanks.
  std::vector<std::wstring> Rows() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(screen_, &info);
    std::vector<std::wstring> rows;
    std::wstring row(info.dwSize.X, L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; y++) {
      DWORD read = 0;
      ReadConsoleOutputCharacterW(screen_, &row[0], info.dwSize.X, {0, y},
                                  &read);
      std::wstring text = row.substr(0, read);
      text.erase(text.find_last_not_of(L' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }

  void ClearScreen() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(screen_, &info);
    DWORD written;
    FillConsoleOutputCharacterW(
        screen_, L' ', (DWORD)info.dwSize.X * info.dwSize.Y, {0, 0}, &written);
    SetConsoleCursorPosition(screen_, {0, 0});
  }

  void TypeKey(wchar_t key) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; i++) {
      records[i].EventType = KEY_EVENT;
      records[i].Event.KeyEvent.bKeyDown = i == 0;
      records[i].Event.KeyEvent.wRepeatCount = 1;
      records[i].Event.KeyEvent.wVirtualKeyCode = (WORD)towupper(key);
      records[i].Event.KeyEvent.uChar.UnicodeChar = key;
    }
    DWORD written;
    WriteConsoleInputW(input_, records, 2, &written);
  }

  static HANDLE screen_;
  static HANDLE input_;
};
HANDLE ConsoleTextTest::screen_ = INVALID_HANDLE_VALUE;
HANDLE ConsoleTextTest::input_ = INVALID_HANDLE_VALUE;

// A name with characters of three scripts, none of them all in one ANSI
// code page, in a file that is no BMP: the name line and an error line.
std::string WriteNotBmp(std::wstring* name) {
  *name = L"caf\u00E9 \uD55C \u8868.bmp";
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + *name;
  FILE* f = _wfopen(path.c_str(), L"wb");
  std::vector<uint8_t> file = MakeBmp(BmpShape());
  file[0] = 'P';
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  char utf8[kPathSize];
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8, sizeof utf8, NULL,
                      NULL);
  return utf8;
}

TEST_F(ConsoleTextTest, LinesReadBackAsTextOnEveryCodePage) {
  std::wstring name;
  std::string path = WriteNotBmp(&name);
  // "ファイル名 = [" name "]"
  std::wstring nameLine = L"\u30D5\u30A1\u30A4\u30EB\u540D = [" + name + L"]";
  for (UINT codePage : {437u, 850u, 1252u, 932u, 65001u}) {
    SCOPED_TRACE(codePage);
    ASSERT_TRUE(SetConsoleOutputCP(codePage));
    ClearScreen();
    BYTE* slot = nullptr;
    BITMAPFILEHEADER header;
    OnConsole([&] { LoadBitmapFile(path.c_str(), &slot, &header); });
    std::vector<std::wstring> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], nameLine);
    EXPECT_EQ(rows[1], kNotBmp);
    EXPECT_EQ(rows[2], L"");
  }
  _wremove(std::wstring(name).c_str());
}

TEST_F(ConsoleTextTest, KeysTypedAheadAreDropped) {
  TypeKey(L'x');
  ASSERT_TRUE(_kbhit()) << "the typed key did not arrive";
  DiscardTypeAhead();
  EXPECT_FALSE(_kbhit());
  // A key after that is read as before.
  TypeKey(L'y');
  ASSERT_TRUE(_kbhit());
  EXPECT_EQ(_getch(), 'y');
}

// This process is alone on the console it made, as a program started by a
// double click is: after an error it asks for a key and waits for one, and
// a key typed before the question does not answer it.
TEST_F(ConsoleTextTest, ErrorStaysOnOwnConsoleUntilAKey) {
  std::wstring name;
  std::string path = WriteNotBmp(&name);
  std::atomic<bool> asked{false};
  std::atomic<bool> done{false};
  std::vector<std::wstring> seen;
  // A key typed before the question is dropped; the one pressed once the
  // question is on screen ends the wait. Typed here, before the program
  // runs, rather than by the user's thread, which a busy machine may not
  // run until the question has been asked.
  TypeKey(L'a');
  std::thread user([&] {
    for (int waited = 0; waited < 20000 && !done; waited += 20) {
      std::vector<std::wstring> rows = Rows();
      if (!rows.empty() && rows.back() == kClosePrompt) {
        asked = true;
        break;
      }
      Sleep(20);
    }
    seen = Rows();
    // Unasked, a key all the same, so that a failure does not hang.
    TypeKey(L'b');
  });
  OnConsole([&] {
    BYTE* slot = nullptr;
    BITMAPFILEHEADER header;
    LoadBitmapFile(path.c_str(), &slot, &header);
    KeepErrorOnScreen();
  });
  done = true;
  user.join();
  EXPECT_TRUE(asked) << "rows: " << testing::PrintToString(seen);
  std::vector<std::wstring> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], kNotBmp);
  EXPECT_EQ(rows[2], kClosePrompt);
  _wremove(name.c_str());
}

}  // namespace
