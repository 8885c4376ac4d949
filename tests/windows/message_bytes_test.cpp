// The loader's lines and messages as the Windows program writes them to a
// file or a pipe: Shift_JIS (code page 932) bytes, lines ending in CR LF. The
// expected bytes are written out in hex, independent of how this file itself
// was compiled.

#include <windows.h>
#include <cderr.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap_loader.h"
#include "bitmap/bmp_fixture.h"
#include "capture_fixture.h"
#include "import_fixture.h"
#include "platform/utf8.h"

namespace {

// "ファイル名 = [m.bmp]" CR LF
const char kNameLine[] =
    "83 74 83 40 83 43 83 8B 96 BC 20 3D 20 5B 6D 2E 62 6D 70 5D 0D 0A";

struct MessageCase {
  const char* label;
  std::vector<uint8_t> file;  // empty: no such file
  std::string out;            // hex
  std::string err;            // hex
};

std::vector<MessageCase> MessageCases() {
  std::vector<uint8_t> notBmp = MakeBmp(BmpShape());
  notBmp[0] = 'P';
  std::string name = kNameLine;
  return {
      {"loaded: name and size lines", MakeBmp(BmpShape()),
       // "ビットマップサイズ= 8 x 3"
       name + " 83 72 83 62 83 67 83 7D 83 62 83 76 83 54 83 43 83 59 3D 20 "
              "38 20 78 20 33 0D 0A",
       ""},
      // "エラー：ファイルのオープンに失敗."
      {"cannot open",
       {},
       "",
       "83 47 83 89 81 5B 81 46 83 74 83 40 83 43 83 8B 82 CC 83 49 81 5B 83 "
       "76 83 93 82 C9 8E B8 94 73 2E 0D 0A"},
      // "エラー：ファイル読み込み."
      {"read", std::vector<uint8_t>(10, 'B'), kNameLine,
       "83 47 83 89 81 5B 81 46 83 74 83 40 83 43 83 8B 93 C7 82 DD 8D 9E 82 "
       "DD 2E 0D 0A"},
      // "エラー：BMPフォーマットでは無い."
      {"not BMP", notBmp, kNameLine,
       "83 47 83 89 81 5B 81 46 42 4D 50 83 74 83 48 81 5B 83 7D 83 62 83 67 "
       "82 C5 82 CD 96 B3 82 A2 2E 0D 0A"},
      // "エラー：32ビット ビットッマプではない."
      {"bit count", MakeBmp(Shape([](BmpShape& s) { s.bitCount = 24; })),
       kNameLine,
       "83 47 83 89 81 5B 81 46 33 32 83 72 83 62 83 67 20 83 72 83 62 83 67 "
       "83 62 83 7D 83 76 82 C5 82 CD 82 C8 82 A2 2E 0D 0A"},
      // "エラー：幅が4 バイトの整数倍でない."
      {"width", MakeBmp(Shape([](BmpShape& s) { s.width = 6; })), kNameLine,
       "83 47 83 89 81 5B 81 46 95 9D 82 AA 34 20 83 6F 83 43 83 67 82 CC 90 "
       "AE 90 94 94 7B 82 C5 82 C8 82 A2 2E 0D 0A"},
      // "エラー：宣言されたファイルサイズ(30)が情報ヘッダに足りない."
      {"declared size",
       MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 30; })), kNameLine,
       "83 47 83 89 81 5B 81 46 90 E9 8C BE 82 B3 82 EA 82 BD 83 74 83 40 83 "
       "43 83 8B 83 54 83 43 83 59 28 33 30 29 82 AA 8F EE 95 F1 83 77 83 62 "
       "83 5F 82 C9 91 AB 82 E8 82 C8 82 A2 2E 0D 0A"},
      // "エラー：幅または高さが負の値(-8 x 3)."
      {"negative width", MakeBmp(Shape([](BmpShape& s) {
         s.width = -8;
         s.pixelBytes = 96;
       })),
       kNameLine,
       "83 47 83 89 81 5B 81 46 95 9D 82 DC 82 BD 82 CD 8D 82 82 B3 82 AA 95 "
       "89 82 CC 92 6C 28 2D 38 20 78 20 33 29 2E 0D 0A"},
      // "エラー：画像が大きすぎる(65536 x 65536)."
      {"too large", MakeBmp(Shape([](BmpShape& s) {
         s.width = 65536;
         s.height = 65536;
         s.pixelBytes = 16;
       })),
       kNameLine,
       "83 47 83 89 81 5B 81 46 89 E6 91 9C 82 AA 91 E5 82 AB 82 B7 82 AC 82 "
       "E9 28 36 35 35 33 36 20 78 20 36 35 35 33 36 29 2E 0D 0A"},
      // "エラー：画素データの位置(40)がヘッダと重なる."
      {"pixels in the header",
       MakeBmp(Shape([](BmpShape& s) { s.offBits = 40; })), kNameLine,
       "83 47 83 89 81 5B 81 46 89 E6 91 66 83 66 81 5B 83 5E 82 CC 88 CA 92 "
       "75 28 34 30 29 82 AA 83 77 83 62 83 5F 82 C6 8F 64 82 C8 82 E9 2E 0D "
       "0A"},
      // "エラー：画素データがファイルに収まらない."
      {"pixels past the end",
       MakeBmp(Shape([](BmpShape& s) { s.pixelBytes = 95; })), kNameLine,
       "83 47 83 89 81 5B 81 46 89 E6 91 66 83 66 81 5B 83 5E 82 AA 83 74 83 "
       "40 83 43 83 8B 82 C9 8E FB 82 DC 82 E7 82 C8 82 A2 2E 0D 0A"},
  };
}

TEST(MessageBytesTest, LoaderWritesShiftJisLinesWithCrLf) {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  std::string path = std::string(dir) + "m.bmp";
  for (const MessageCase& c : MessageCases()) {
    SCOPED_TRACE(c.label);
    remove(path.c_str());
    if (!c.file.empty()) {
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fwrite(c.file.data(), 1, c.file.size(), f);
      fclose(f);
    }
    BYTE* slot = nullptr;
    BITMAPFILEHEADER header;
    int ok = 0;
    CapturedOutput got = CaptureOutput(
        [&] { ok = LoadBitmapFile(path.c_str(), &slot, &header); });
    EXPECT_EQ(ok, c.err.empty());
    EXPECT_EQ(Hex(got.out), Hex(FromHex(c.out.c_str())));
    EXPECT_EQ(Hex(got.err), Hex(FromHex(c.err.c_str())));
    free(slot);
  }
  remove(path.c_str());
}

// The path reaches the loader in UTF-8. Its name shows as Shift_JIS bytes
// here: the second byte of many characters is 0x5C, the backslash ("表" is
// 95 5C), which must not be taken for a directory; a control character,
// C1 ones included, shows as '?'.
TEST(MessageBytesTest, NameLineShowsNamesAsShiftJis) {
  const struct {
    const wchar_t* name;
    const char* shown;  // hex, between the brackets of the name line
  } cases[] = {
      {L"\u8868.bmp", "95 5C 2E 62 6D 70"},                       // 表.bmp
      {L"\uFF82\u8868.bmp", "C2 95 5C 2E 62 6D 70"},              // ﾂ表.bmp
      {L"\uFF82\u3000\u30BD.bmp", "C2 81 40 83 5C 2E 62 6D 70"},  // ﾂ　ソ
      {L"a\u007F.bmp", "61 3F 2E 62 6D 70"},                      // a DEL .bmp
      {L"a\u0085.bmp", "61 3F 2E 62 6D 70"},                      // a NEL .bmp
  };
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::vector<uint8_t> file = MakeBmp(BmpShape());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::wstring path = std::wstring(dir) + c.name;
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    char utf8[kPathSize];
    ASSERT_NE(WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, utf8,
                                  sizeof utf8, NULL, NULL),
              0);
    BYTE* slot = nullptr;
    BITMAPFILEHEADER header;
    int ok = 0;
    CapturedOutput got =
        CaptureOutput([&] { ok = LoadBitmapFile(utf8, &slot, &header); });
    EXPECT_EQ(ok, 1) << got.err;
    // "ファイル名 = [" name "]" CR LF
    EXPECT_EQ(Hex(got.out.substr(0, got.out.find('\n') + 1)),
              Hex(FromHex("83 74 83 40 83 43 83 8B 96 BC 20 3D 20 5B") +
                  FromHex(c.shown) + FromHex("5D 0D 0A")));
    free(slot);
    _wremove(path.c_str());
  }
}

DWORD g_dialogError;
BOOL WINAPI FailingDialog(OPENFILENAMEW*) { return FALSE; }
DWORD WINAPI DialogError() { return g_dialogError; }

// The dialog ends without a file: silently when the user cancelled (no
// error), with one line when it failed, as a path too long for its buffer
// makes it fail; either way the choice is not made.
TEST(MessageBytesTest, DialogFailureOtherThanACancelIsOneLine) {
  const struct {
    DWORD error;
    const char* err;  // hex
  } cases[] = {
      {0, ""},
      // "エラー：選んだファイルのパスが長すぎます (上限 259 文字)."
      {FNERR_BUFFERTOOSMALL,
       "83 47 83 89 81 5B 81 46 91 49 82 F1 82 BE 83 74 83 40 83 43 83 8B 82 "
       "CC 83 70 83 58 82 AA 92 B7 82 B7 82 AC 82 DC 82 B7 20 28 8F E3 8C C0 "
       "20 32 35 39 20 95 B6 8E 9A 29 2E 0D 0A"},
      // "エラー：ファイルを選ぶダイアログが失敗しました (エラー 0x0009)."
      {CDERR_MEMALLOCFAILURE,
       "83 47 83 89 81 5B 81 46 83 74 83 40 83 43 83 8B 82 F0 91 49 82 D4 83 "
       "5F 83 43 83 41 83 8D 83 4F 82 AA 8E B8 94 73 82 B5 82 DC 82 B5 82 BD "
       "20 28 83 47 83 89 81 5B 20 30 78 30 30 30 39 29 2E 0D 0A"},
  };
  void* dialog =
      PatchImport("comdlg32.dll", "GetOpenFileNameW", (void*)FailingDialog);
  void* error =
      PatchImport("comdlg32.dll", "CommDlgExtendedError", (void*)DialogError);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(error, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    g_dialogError = c.error;
    char path[kPathSize] = "untouched";
    int ok = 1;
    CapturedOutput got = CaptureOutput([&] { ok = SelectBitmapFile(path); });
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(Hex(got.out), "");
    EXPECT_EQ(Hex(got.err), Hex(FromHex(c.err)));
  }
  RestoreImport("comdlg32.dll", "GetOpenFileNameW", dialog);
  RestoreImport("comdlg32.dll", "CommDlgExtendedError", error);
}

}  // namespace
