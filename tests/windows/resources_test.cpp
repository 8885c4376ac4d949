// What avgblend.exe and avgblend-bench.exe carry in their resource
// sections, read from each file through the system's own readers: the
// manifest (through an activation context, as the loader reads it at
// start-up), the version information and the icon. Also which system the
// tests run on.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Program {
  const wchar_t* path;
  const wchar_t* fileName;
};

const Program kPrograms[] = {
    {L"" AVGBLEND_EXE, L"avgblend.exe"},
    {L"" AVGBLEND_BENCH_EXE, L"avgblend-bench.exe"},
};

class ResourcesTest : public testing::TestWithParam<Program> {};

std::wstring Setting(HANDLE context, const wchar_t* ns, const wchar_t* name) {
  wchar_t value[128];
  SIZE_T written = 0;
  if (!QueryActCtxSettingsW(0, context, ns, name, value, 128, &written))
    return L"(missing)";
  return value;
}

TEST_P(ResourcesTest, ManifestAsksForSharpPixelsLongPathsAndItsSystems) {
  ACTCTXW request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = GetParam().path;
  request.lpResourceName = MAKEINTRESOURCEW(1);  // the program's manifest
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE)
      << "no manifest the system takes, error " << GetLastError();

  const wchar_t k2005[] =
      L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
  const wchar_t k2016[] =
      L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
  // Per monitor (version 2) where the system has it, else system-aware;
  // systems before Windows 10 1607 read only dpiAware.
  EXPECT_EQ(Setting(context, k2016, L"dpiAwareness"), L"PerMonitorV2, system");
  EXPECT_EQ(Setting(context, k2005, L"dpiAware"), L"true");
  EXPECT_EQ(Setting(context, k2016, L"longPathAware"), L"true");

  // The supported systems: Windows 10 and 11, 8.1, 8, 7 and Vista.
  const GUID kSystems[] = {
      {0x8e0f7a12,
       0xbfb3,
       0x4fe8,
       {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
      {0x1f676c76,
       0x80e1,
       0x4239,
       {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
      {0x4a2f28e3,
       0x53b9,
       0x4441,
       {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
      {0x35138b9a,
       0x5d96,
       0x4fbd,
       {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
      {0xe2011457,
       0x1546,
       0x43c5,
       {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},
  };
  // A count, then the entries: 20 bytes each (a GUID and a type) up to
  // Windows 8.1; from Windows 10 on, as in Wine, 32 (and a tested version),
  // 8-byte aligned.
  BYTE compat[1024];
  SIZE_T size = 0;
  ASSERT_TRUE(QueryActCtxW(0, context, NULL,
                           CompatibilityInformationInActivationContext, compat,
                           sizeof compat, &size));
  DWORD count;
  memcpy(&count, compat, sizeof count);
  ASSERT_EQ(count, 5u);
  size_t first = size >= 8 + 32 * count ? 8 : 4;
  size_t stride = first == 8 ? 32 : 20;
  for (DWORD i = 0; i < count; i++) {
    GUID id;
    DWORD type;
    memcpy(&id, compat + first + i * stride, sizeof id);
    memcpy(&type, compat + first + i * stride + sizeof id, sizeof type);
    EXPECT_EQ(type, (DWORD)ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
    EXPECT_TRUE(IsEqualGUID(id, kSystems[i])) << "entry " << i;
  }

  // The common controls of version 6, whose look the file dialog takes.
  ACTCTX_SECTION_KEYED_DATA found = {};
  found.cbSize = sizeof found;
  ULONG_PTR cookie;
  ASSERT_TRUE(ActivateActCtx(context, &cookie));
  EXPECT_TRUE(FindActCtxSectionStringW(
      0, NULL, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll",
      &found))
      << "no common controls 6 in the manifest";
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);
}

TEST_P(ResourcesTest, VersionInformationIsTheProjectsVersion) {
  const wchar_t* program = GetParam().path;
  DWORD ignored;
  DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  ASSERT_GT(size, 0u) << "no version information";
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(program, 0, size, &block[0]));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(&block[0], L"\\", (void**)&fixed, &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const DWORD high = (AVGBLEND_VERSION_MAJOR << 16) | AVGBLEND_VERSION_MINOR;
  const DWORD low = AVGBLEND_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);

  std::wstring version = std::to_wstring(AVGBLEND_VERSION_MAJOR) + L"." +
                         std::to_wstring(AVGBLEND_VERSION_MINOR) + L"." +
                         std::to_wstring(AVGBLEND_VERSION_PATCH);
  for (const wchar_t* key : {L"FileVersion", L"ProductVersion"}) {
    wchar_t* text = nullptr;
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    ASSERT_TRUE(VerQueryValueW(&block[0], path.c_str(), (void**)&text, &length))
        << "no " << testing::PrintToString(std::wstring(key));
    EXPECT_EQ(std::wstring(text), version);
  }
  wchar_t* name = nullptr;
  ASSERT_TRUE(VerQueryValueW(&block[0],
                             L"\\StringFileInfo\\040904B0\\OriginalFilename",
                             (void**)&name, &length));
  EXPECT_EQ(std::wstring(name), GetParam().fileName);
}

TEST_P(ResourcesTest, IconHasEachSizeExplorerAsksFor) {
  HMODULE program =
      LoadLibraryExW(GetParam().path, NULL,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  for (int side : {16, 32, 48}) {
    SCOPED_TRACE(side);
    HICON icon = (HICON)LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                   side, side, 0);
    ASSERT_NE(icon, nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour;
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
    // Drawn at this size, not scaled from another.
    EXPECT_EQ(colour.bmWidth, side);
    EXPECT_EQ(colour.bmHeight, side);
    EXPECT_EQ(colour.bmBitsPixel, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  FreeLibrary(program);
}

// The images of a module's icons, in the order of their resource names.
std::vector<std::string> IconImages(const wchar_t* path) {
  std::vector<std::string> images;
  HMODULE module = LoadLibraryExW(
      path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == NULL) return images;
  const LPCWSTR kIcon = MAKEINTRESOURCEW(3);  // RT_ICON, as a wide name
  for (WORD id = 1; id < 64; id++) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), kIcon);
    if (found == NULL) continue;
    const char* bytes = (const char*)LockResource(LoadResource(module, found));
    images.emplace_back(bytes, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return images;
}

TEST(BenchIconTest, IsAvgblendsIcon) {
  std::vector<std::string> program = IconImages(kPrograms[0].path);
  ASSERT_EQ(program.size(), 3u);
  EXPECT_TRUE(IconImages(kPrograms[1].path) == program);
}

INSTANTIATE_TEST_SUITE_P(Programs, ResourcesTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                           return info.index == 0 ? "avgblend" : "bench";
                         });

// The other tests' expectations depend on the ANSI code page they run
// with: Japanese (932) unless AVGBLEND_EXPECT_ACP says otherwise.
TEST(LocaleTest, RunsOnTheSystemAsked) {
  const char* expected = getenv("AVGBLEND_EXPECT_ACP");
  EXPECT_EQ(GetACP(), expected != NULL ? (UINT)atoi(expected) : 932u);
}

}  // namespace
