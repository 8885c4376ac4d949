#include <pixman.h>

#include "bench/peers/peers.h"

// pixman keeps coordinates within 16 bits, so the plane is shaped as rows of
// this many pixels, and a shorter last row.
static const int kRowPixels = 4096;

// Composites src2 at half weight over dst, a rows high and width pixels wide.
static void CompositeHalf(BYTE* dst, const BYTE* src2, int width, int rows) {
  int stride = width * 4;
  pixman_image_t* source = pixman_image_create_bits(
      PIXMAN_x8r8g8b8, width, rows, (uint32_t*)src2, stride);
  pixman_image_t* target = pixman_image_create_bits(
      PIXMAN_x8r8g8b8, width, rows, (uint32_t*)dst, stride);
  pixman_color_t half = {0, 0, 0, 0x8080};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  // An image pixman cannot make leaves dst as it was, which the bench's check
  // against the byte loop then reports.
  if (source && target && mask)
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, 0, 0, 0, 0,
                             0, 0, width, rows);
  if (mask) pixman_image_unref(mask);
  if (target) pixman_image_unref(target);
  if (source) pixman_image_unref(source);
}

void BlendBytesPixman(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes) {
  // pixman composites onto its destination, so dst already holds src1: the
  // result is src2 * m + dst * (1 - m) with m = 128/255. x8r8g8b8 makes every
  // source opaque whatever its fourth byte holds.
  (void)src1;
  size_t pixels = bytes / 4;
  size_t rows = pixels / kRowPixels;
  if (rows > 0) CompositeHalf(dst, src2, kRowPixels, (int)rows);
  size_t done = rows * kRowPixels * 4;
  int rest = (int)(pixels % kRowPixels);
  if (rest > 0) CompositeHalf(dst + done, src2 + done, rest, 1);
}
