// Paths as the program holds them (UTF-8) handed to the wide services, so a
// file the dialog shows opens whatever characters its name has.
#include <cderr.h>
#include <errno.h>
#include <wchar.h>

#include <cstring>

#include "platform/utf8.h"

// The dialog's filter: one or two description and pattern pairs.
enum { kFilterUnits = 256 };

BOOL GetOpenFileNameUtf8(OPENFILENAMEA* ofn) {
  // The filter's strings end with an empty one.
  size_t filterBytes = 0;
  if (ofn->lpstrFilter != NULL) {
    const char* end = ofn->lpstrFilter;
    while (*end != '\0') end += strlen(end) + 1;
    filterBytes = (size_t)(end - ofn->lpstrFilter) + 1;
  }
  wchar_t filter[kFilterUnits];
  if (filterBytes > 0 &&
      MultiByteToWideChar(CP_UTF8, 0, ofn->lpstrFilter, (int)filterBytes,
                          filter, kFilterUnits) == 0)
    return FALSE;
  wchar_t file[MAX_PATH];
  if (MultiByteToWideChar(CP_UTF8, 0, ofn->lpstrFile, -1, file, MAX_PATH) == 0)
    return FALSE;

  // The wide structure has the narrow one's layout and size.
  OPENFILENAMEW wide;
  memset(&wide, 0, sizeof wide);
  wide.lStructSize = ofn->lStructSize;
  wide.hwndOwner = ofn->hwndOwner;
  wide.lpstrFilter = filterBytes > 0 ? filter : NULL;
  wide.nFilterIndex = ofn->nFilterIndex;
  wide.lpstrFile = file;
  wide.nMaxFile = MAX_PATH;
  wide.Flags = ofn->Flags;
  if (!GetOpenFileNameW(&wide)) {
    // A cancel leaves no error behind; any other end is said, as the Linux
    // chooser's are, and counts as a cancel.
    DWORD error = CommDlgExtendedError();
    if (error == FNERR_BUFFERTOOSMALL) {
      PrintUtf8(stderr,
                "エラー：選んだファイルのパスが長すぎます (上限 %d 文字).\n",
                MAX_PATH - 1);
    } else if (error != 0) {
      PrintUtf8(stderr,
                "エラー：ファイルを選ぶダイアログが失敗しました (エラー "
                "0x%04lX).\n",
                (unsigned long)error);
    }
    return FALSE;
  }
  ofn->nFilterIndex = wide.nFilterIndex;
  return WideCharToMultiByte(CP_UTF8, 0, file, -1, ofn->lpstrFile,
                             (int)ofn->nMaxFile, NULL, NULL) != 0;
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
  wchar_t widePath[kPathSize];
  wchar_t wideMode[8];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath,
                          kPathSize) == 0 ||
      MultiByteToWideChar(CP_UTF8, 0, mode, -1, wideMode, 8) == 0) {
    errno = EINVAL;
    return NULL;
  }
  return _wfopen(widePath, wideMode);
}

int RemoveFileUtf8(const char* path) {
  wchar_t widePath[kPathSize];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath,
                          kPathSize) == 0) {
    errno = EINVAL;
    return -1;
  }
  return _wremove(widePath);
}

// Copies a part, cut at a character boundary if it has to be.
static void CopyPart(char* out, const char* begin, size_t length) {
  if (length >= kPathPartSize) {
    length = kPathPartSize - 1;
    while (length > 0 && ((unsigned char)begin[length] & 0xC0) == 0x80)
      --length;
  }
  memcpy(out, begin, length);
  out[length] = '\0';
}

// The separators and the drive's colon are ASCII, which no byte of a longer
// UTF-8 character is, so the bytes can be searched as they are; the
// system's _splitpath would read them in the ANSI code page instead.
void SplitPathUtf8(const char* path, char* name, char* ext) {
  size_t length = strlen(path);
  size_t nameStart = length;
  while (nameStart > 0 && strchr("\\/:", path[nameStart - 1]) == NULL)
    --nameStart;
  size_t extStart = length;
  while (extStart > nameStart && path[extStart - 1] != '.') --extStart;
  extStart = extStart > nameStart ? extStart - 1 : length;
  CopyPart(name, path + nameStart, extStart - nameStart);
  CopyPart(ext, path + extStart, length - extStart);
}
