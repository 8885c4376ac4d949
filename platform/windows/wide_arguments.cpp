// The command line's arguments in UTF-8. main's argv holds them in the ANSI
// code page, where a name of another script is already lost ('?' or a
// look-alike), so they are read again from the wide command line.
#include "platform/utf8.h"

#include <shellapi.h>

#include <cstdlib>

int GetArgumentsUtf8(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == NULL) return 0;
  // One block: the vector, its closing null, then the strings.
  size_t bytes = (size_t)(count + 1) * sizeof(char*);
  for (int i = 0; i < count; i++)
    bytes += (size_t)WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL,
                                         NULL);
  char** utf8 = (char**)malloc(bytes);
  if (utf8 == NULL) {
    LocalFree(wide);
    return 0;
  }
  char* text = (char*)(utf8 + count + 1);
  char* end = (char*)utf8 + bytes;
  for (int i = 0; i < count; i++) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text,
                                   (int)(end - text), NULL, NULL);
    if (size == 0) {
      free(utf8);
      LocalFree(wide);
      return 0;
    }
    utf8[i] = text;
    text += size;
  }
  utf8[count] = NULL;
  LocalFree(wide);
  *argc = count;
  *argv = utf8;
  return 1;
}
