#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"
#include "bitmap/bitmap_reading.h"
#include "platform/printable_text.h"
#include "platform/utf8.h"

// Prints the chosen file's name without its directory, control characters
// shown as '?'; the file itself was opened under its real name.
static void PrintFileName(const char* path, FILE* lines, const char* lead) {
  char name[kPathPartSize];
  char ext[kPathPartSize];
  char display[kPathSize];
  SplitPathUtf8(path, name, ext);
  // The parts of a path that fits its buffer fit that buffer together;
  // bound the copy all the same.
  size_t nameLength = strnlen(name, sizeof display - 1);
  memcpy(display, name, nameLength);
  size_t extLength = strnlen(ext, sizeof display - 1 - nameLength);
  memcpy(display + nameLength, ext, extLength);
  char shown[kPathSize];
  CopyPrintableText(display, nameLength + extLength, shown, sizeof shown);
  fputs(lead, lines);
  PrintUtf8(lines, "ファイル名 = [%s]\n", shown);
}

int LoadBitmapImage(BYTE** slot, BITMAPFILEHEADER* header) {
  char path[kPathSize];
  if (!SelectBitmapFile(path)) return 0;
  return LoadBitmapFile(path, slot, header);
}

int LoadBitmapFile(const char* path, BYTE** slot, BITMAPFILEHEADER* header) {
  return LoadBitmapFileTo(path, stdout, "", slot, header);
}

int LoadBitmapFileTo(const char* path, FILE* lines, const char* lead,
                     BYTE** slot, BITMAPFILEHEADER* header) {
  FILE* file = OpenFileUtf8(path, "rb");
  if (file == NULL) {
    PrintUtf8(stderr, "エラー：ファイルのオープンに失敗.\n");
    return 0;
  }
  PrintFileName(path, lines, lead);

  BYTE info[kInfoHeaderSize];
  ImageExtent extent;
  if (!ReadFileHeader(file, header) || !CheckDeclaredSize(file, header) ||
      !ReadInfoHeader(file, header, info, &extent)) {
    fclose(file);
    return 0;
  }
  // Both sizes lie within the declared size, below 4 GiB.
  size_t size = (size_t)(extent.headers + extent.pixels);
  *slot = (BYTE*)malloc(size);
  if (*slot == NULL) {
    PrintUtf8(stderr, "エラー：メモリの確保に失敗(%u バイト).\n",
              (unsigned)size);
    fclose(file);
    return 0;
  }
  if (!ReadBitmapBody(file, header, info, &extent, *slot)) {
    free(*slot);
    *slot = NULL;
    fclose(file);
    return 0;
  }
  fclose(file);
  // The pixels follow the headers in the payload, where a gap in the file
  // has been left out.
  header->bfOffBits = (DWORD)(kFileHeaderSize + extent.headers);
  fputs(lead, lines);
  PrintUtf8(lines, "ビットマップサイズ= %d x %d\n", (int)ImageWidth(*slot),
            (int)ImageHeight(*slot));
  return 1;
}
