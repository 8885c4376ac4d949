#include <cstring>

#include "bitmap/bitmap_loader.h"
#include "platform/utf8.h"

int SelectBitmapFile(char* path) {
  // One description and pattern pair, closed by the double NUL the dialog
  // needs (the literal's own NUL is the third).
  static const char filter[] = "BMPファイル(*.bmp)\0*.bmp\0\0";
  char name[kDialogNameSize];
  name[0] = '\0';

  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = kOpenFileNameSize;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameUtf8(&ofn) == 0) return 0;

  memcpy(path, name, strlen(name) + 1);
  return 1;
}
