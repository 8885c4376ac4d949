/*
 * Compares the width and height stored in two payloads, so both must already hold their info
 * headers.
 */
#include "bitmap/size_check.h"

#include <cstdio>

#include "bitmap/bitmap_info.h"
#include "platform/utf8.h"

int CheckSameSize(const BYTE* image1, const BYTE* image2) {
  if (ImageWidth(image1) != ImageWidth(image2) ||
      ImageHeight(image1) != ImageHeight(image2)) {
    PrintUtf8(stderr, "エラー：画像のサイズが異なります.\n");
    return 0;
  }
  return 1;
}
