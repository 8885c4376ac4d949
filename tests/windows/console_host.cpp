// Runs a program on a console of its own and prints what the console shows,
// for the Wine tests of a program's lines on a console:
//
//     console_host.exe CODE-PAGE PROGRAM [ARGUMENT...]
//
// The console's code page is CODE-PAGE, as after "chcp CODE-PAGE", and the
// program's standard handles are the console's, as in cmd. Once the program
// has ended, standard output gets a line "ANSI code page N" and then the
// console's rows up to the cursor's, without their trailing blanks, in
// UTF-8; the exit status is the program's.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_fixture.h"

// Past the command line's next argument and the blanks after it.
static const wchar_t* SkipArgument(const wchar_t* at) {
  int quoted = 0;
  for (; *at != L'\0' && (quoted || (*at != L' ' && *at != L'\t')); at++)
    if (*at == L'"') quoted = !quoted;
  while (*at == L' ' || *at == L'\t') at++;
  return at;
}

static HANDLE OpenConsole(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     OPEN_EXISTING, 0, NULL);
}

static void WriteUtf8(HANDLE out, const std::wstring& text) {
  char bytes[4096];
  int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(),
                                  bytes, sizeof bytes, NULL, NULL);
  DWORD written;
  WriteFile(out, bytes, (DWORD)count, &written, NULL);
}

int main(void) {
  const wchar_t* codePage = SkipArgument(GetCommandLineW());
  std::wstring command = SkipArgument(codePage);
  UINT cp = (UINT)wcstoul(codePage, NULL, 10);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

  WithStandardHandlesKept(FreeConsole);
  WithStandardHandlesKept(AllocConsole);
  HANDLE screen = OpenConsole(L"CONOUT$");
  HANDLE input = OpenConsole(L"CONIN$");
  if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE ||
      !SetConsoleOutputCP(cp) || !SetConsoleCP(cp)) {
    fprintf(stderr, "console_host: no console of code page %u\n", cp);
    return 125;
  }
  // Wide and long enough that no line wraps and none scrolls away.
  SetConsoleScreenBufferSize(screen, {200, 1000});

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, NULL,
                      &startup, &process)) {
    fprintf(stderr, "console_host: cannot start the program, error %lu\n",
            GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);

  WriteUtf8(out, L"ANSI code page " + std::to_wstring(GetACP()) + L"\n");
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(screen, &info);
  std::wstring row(info.dwSize.X, L' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; y++) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, &row[0], info.dwSize.X, {0, y}, &read);
    std::wstring text = row.substr(0, read);
    text.erase(text.find_last_not_of(L' ') + 1);
    WriteUtf8(out, text + L"\n");
  }
  return (int)status;
}
