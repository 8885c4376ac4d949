#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_reading.h"
#include "platform/utf8.h"

// Where the pixels may start: after the info header as long as it says it is,
// the three colour masks that follow a short header, and any colour table.
// The window hands all of this to the painting call, which reads it.
static int64_t HeadersEnd(const BYTE* info) {
  int64_t infoSize = ReadLe32(info + kInfoSizeOffset);
  if (infoSize < kInfoHeaderSize) infoSize = kInfoHeaderSize;
  int64_t end = infoSize;
  uint32_t compression = ReadLe32(info + kInfoCompressionOffset);
  if (compression == BI_BITFIELDS &&
      infoSize < kInfoHeaderSize + kColorMasksSize)
    end = kInfoHeaderSize + kColorMasksSize;
  uint32_t colors = ReadLe32(info + kInfoClrUsedOffset);
  return end + 4 * (int64_t)(colors < 256 ? colors : 256);
}

static int ReadBytes(FILE* file, BYTE* to, int64_t count) {
  if (count > 0 && fread(to, (size_t)count, 1, file) != 1) {
    PrintUtf8(stderr, "エラー：ファイル読み込み.\n");
    return 0;
  }
  return 1;
}

int ReadInfoHeader(FILE* file, const BITMAPFILEHEADER* header, BYTE* info,
                   ImageExtent* extent) {
  if (!ReadBytes(file, info, kInfoHeaderSize)) return 0;
  if (ReadLe16(info + kInfoBitCountOffset) != 32) {
    PrintUtf8(stderr, "エラー：32ビット ビットッマプではない.\n");
    return 0;
  }
  LONG width = ImageWidth(info);
  LONG height = ImageHeight(info);
  if (width % 4 != 0) {
    PrintUtf8(stderr, "エラー：幅が4 バイトの整数倍でない.\n");
    return 0;
  }
  if (width < 0 || height < 0) {
    PrintUtf8(stderr, "エラー：幅または高さが負の値(%d x %d).\n", (int)width,
              (int)height);
    return 0;
  }
  // Both sides are below 2^31, so their product fits in 64 bits but its byte
  // counts need not: bound the pixels of three 4-byte planes first.
  int64_t pixelCount = (int64_t)width * height;
  if (pixelCount > kMaxWorkingArea / 12) {
    PrintUtf8(stderr, "エラー：画像が大きすぎる(%d x %d).\n", (int)width,
              (int)height);
    return 0;
  }
  int64_t plane = pixelCount * 4;
  int64_t pixels = (int64_t)header->bfOffBits - kFileHeaderSize;
  int64_t headers = HeadersEnd(info);
  if (pixels < headers) {
    PrintUtf8(stderr, "エラー：画素データの位置(%u)がヘッダと重なる.\n",
              (unsigned)header->bfOffBits);
    return 0;
  }
  if (pixels + plane > (int64_t)header->bfSize - kFileHeaderSize) {
    PrintUtf8(stderr, "エラー：画素データがファイルに収まらない.\n");
    return 0;
  }
  extent->headers = headers;
  extent->pixels = plane;
  return 1;
}

int ReadBitmapBody(FILE* file, const BITMAPFILEHEADER* header, const BYTE* info,
                   const ImageExtent* extent, BYTE* payload) {
  memcpy(payload, info, kInfoHeaderSize);
  if (!ReadBytes(file, payload + kInfoHeaderSize,
                 extent->headers - kInfoHeaderSize))
    return 0;
  if (_fseeki64(file, header->bfOffBits, SEEK_SET) != 0) {
    PrintUtf8(stderr, "エラー：ファイル読み込み.\n");
    return 0;
  }
  return ReadBytes(file, payload + extent->headers, extent->pixels);
}
