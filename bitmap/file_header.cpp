#include <cstdio>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_reading.h"
#include "platform/utf8.h"

int ReadFileHeader(FILE* file, BITMAPFILEHEADER* header) {
  unsigned char bytes[kFileHeaderSize];
  if (fread(bytes, sizeof bytes, 1, file) != 1) {
    PrintUtf8(stderr, "エラー：ファイル読み込み.\n");
    return 0;
  }
  header->bfType = ReadLe16(bytes + 0);
  header->bfSize = ReadLe32(bytes + 2);
  header->bfReserved1 = ReadLe16(bytes + 6);
  header->bfReserved2 = ReadLe16(bytes + 8);
  header->bfOffBits = ReadLe32(bytes + 10);
  if (header->bfType != 0x4D42) {
    PrintUtf8(stderr, "エラー：BMPフォーマットでは無い.\n");
    return 0;
  }
  return 1;
}

int CheckDeclaredSize(FILE* file, const BITMAPFILEHEADER* header) {
  // A declared size of exactly the file header means an empty read.
  if (header->bfSize == kFileHeaderSize) {
    PrintUtf8(stderr, "エラー：ファイル読み込み.\n");
    return 0;
  }
  // A file shorter than it declares is refused, though only its headers and
  // pixels are read: look for its last declared byte alone.
  if (_fseeki64(file, (int64_t)header->bfSize - 1, SEEK_SET) != 0 ||
      fgetc(file) == EOF || _fseeki64(file, kFileHeaderSize, SEEK_SET) != 0) {
    PrintUtf8(stderr, "エラー：ファイル読み込み.\n");
    return 0;
  }
  if (header->bfSize < kFileHeaderSize + kInfoHeaderSize) {
    PrintUtf8(stderr,
              "エラー：宣言されたファイルサイズ(%u)が情報ヘッダに足りない.\n",
              (unsigned)header->bfSize);
    return 0;
  }
  return 1;
}
