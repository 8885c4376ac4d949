/*
 * Fills an XImage with a band of DIB rows, the band's first row at the top of the image. Where
 * TakesDibPixels finds both pixel formats alike, CopyDibBand can move the bytes unchanged;
 * ConvertDibBand instead turns each row into 32-bit values and packs them for the image's pixel
 * size and byte order. The image must have room for rowCount rows of the layout's width.
 */
#include "platform/linux/window/band_fill.h"

#include <cstring>

int TakesDibPixels(const DibLayout* layout, const XImage* image,
                   const PixelMasks* visualMasks, int depth) {
  const PixelMasks* dib = &layout->masks;
  // At depth 32 every bit belongs to the pixel, so the DIB byte outside the colour masks could not
  // be passed along unchanged.
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         depth < 32 && dib->red.mask == visualMasks->red.mask &&
         dib->green.mask == visualMasks->green.mask &&
         dib->blue.mask == visualMasks->blue.mask;
}

void CopyDibBand(const DibLayout* layout, const BYTE* bits, int firstRow,
                 int rowCount, XImage* image) {
  size_t rowBytes = (size_t)layout->width * 4;
  // A single memcpy needs the rows in the same order and no padding at the end of the image's
  // rows; otherwise they go one by one.
  if (layout->topDown && (size_t)image->bytes_per_line == rowBytes) {
    memcpy(image->data, DibRowStart(layout, bits, firstRow),
           rowBytes * (size_t)rowCount);
    return;
  }
  for (int i = 0; i < rowCount; ++i) {
    memcpy(image->data + (size_t)i * image->bytes_per_line,
           DibRowStart(layout, bits, firstRow + i), rowBytes);
  }
}

static void StorePixel(BYTE* p, uint32_t pixel, int bytes, int byteOrder) {
  for (int i = 0; i < bytes; ++i) {
    // In 2 bytes, 0x1234 is stored as 34 12 for LSBFirst and as 12 34 otherwise; higher bits are
    // dropped.
    int shift = byteOrder == LSBFirst ? 8 * i : 8 * (bytes - 1 - i);
    p[i] = (BYTE)(pixel >> shift);
  }
}

// Called with a constant byte count, so each case is its own loop.
static inline void PackRow(BYTE* row, const uint32_t* rgbRow, int width,
                           const PixelPackTable* pack, int bytes,
                           int byteOrder) {
  for (int x = 0; x < width; ++x) {
    StorePixel(row + (size_t)x * bytes, PackWithTable(pack, rgbRow[x]), bytes,
               byteOrder);
  }
}

// rgbRow is the caller's scratch space for one row, at least layout->width values, overwritten on
// each pass.
void ConvertDibBand(const DibLayout* layout, const BYTE* bits, int firstRow,
                    int rowCount, const PixelPackTable* pack, XImage* image,
                    uint32_t* rgbRow) {
  int order = image->byte_order;
  for (int i = 0; i < rowCount; ++i) {
    ConvertDibRow(layout, bits, firstRow + i, rgbRow);
    BYTE* row = (BYTE*)image->data + (size_t)i * image->bytes_per_line;
    switch (image->bits_per_pixel) {
      case 32:
        PackRow(row, rgbRow, layout->width, pack, 4, order);
        break;
      case 16:
        PackRow(row, rgbRow, layout->width, pack, 2, order);
        break;
      case 8:
        PackRow(row, rgbRow, layout->width, pack, 1, order);
        break;
      default:
        // 24-bit packed, 4-bit or 1-bit layouts: XPutPixel knows them all.
        for (int x = 0; x < layout->width; ++x) {
          XPutPixel(image, x, i, PackWithTable(pack, rgbRow[x]));
        }
        break;
    }
  }
}
