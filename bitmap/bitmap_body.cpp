#include <cstdint>
#include <cstdio>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_reading.h"

// Where the pixels may start: after the info header as long as it says it is,
// the three colour masks that follow a short header, and any colour table.
// The window hands all of this to the painting call, which reads it.
static int64_t HeadersEnd(const BYTE* payload) {
  int64_t infoSize = ReadLe32(payload + kInfoSizeOffset);
  if (infoSize < kInfoHeaderSize) infoSize = kInfoHeaderSize;
  int64_t end = infoSize;
  uint32_t compression = ReadLe32(payload + kInfoCompressionOffset);
  if (compression == BI_BITFIELDS &&
      infoSize < kInfoHeaderSize + kColorMasksSize)
    end = kInfoHeaderSize + kColorMasksSize;
  uint32_t colors = ReadLe32(payload + kInfoClrUsedOffset);
  return end + 4 * (int64_t)(colors < 256 ? colors : 256);
}

int ReadBitmapBody(FILE* file, const BITMAPFILEHEADER* header, BYTE* payload) {
  size_t size = (size_t)header->bfSize - kFileHeaderSize;
  if (fread(payload, size, 1, file) != 1) {
    fprintf(stderr, "エラー：ファイル読み込み.\n");
    return 0;
  }
  if (ReadLe16(payload + kInfoBitCountOffset) != 32) {
    fprintf(stderr, "エラー：32ビット ビットッマプではない.\n");
    return 0;
  }
  LONG width = ImageWidth(payload);
  LONG height = ImageHeight(payload);
  if (width % 4 != 0) {
    fprintf(stderr, "エラー：幅が4 バイトの整数倍でない.\n");
    return 0;
  }
  if (width < 0 || height < 0) {
    fprintf(stderr, "エラー：幅または高さが負の値(%d x %d).\n", (int)width,
            (int)height);
    return 0;
  }
  // Both sides are below 2^31, so their product fits in 64 bits but its byte
  // counts need not: bound the pixels of three 4-byte planes first.
  int64_t pixelCount = (int64_t)width * height;
  if (pixelCount > kMaxWorkingArea / 12) {
    fprintf(stderr, "エラー：画像が大きすぎる(%d x %d).\n", (int)width,
            (int)height);
    return 0;
  }
  int64_t plane = pixelCount * 4;
  int64_t pixels = (int64_t)header->bfOffBits - kFileHeaderSize;
  if (pixels < HeadersEnd(payload)) {
    fprintf(stderr, "エラー：画素データの位置(%u)がヘッダと重なる.\n",
            (unsigned)header->bfOffBits);
    return 0;
  }
  if (pixels + plane > (int64_t)size) {
    fprintf(stderr, "エラー：画素データがファイルに収まらない.\n");
    return 0;
  }
  return 1;
}
