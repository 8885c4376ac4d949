#include "platform/linux/window/dib_convert.h"

#include <bit>
#include <cstring>

static int ReadChannel(uint32_t mask, ColourChannel* channel) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  uint32_t run = mask >> shift;
  // One run of ones: adding one carries through all of it.
  if ((run & (run + 1)) != 0) return 0;
  channel->mask = mask;
  channel->shift = shift;
  channel->bits = std::popcount(mask);
  return 1;
}

int ReadPixelMasks(uint32_t red, uint32_t green, uint32_t blue,
                   PixelMasks* masks) {
  if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0) return 0;
  if (!ReadChannel(red, &masks->red)) return 0;
  if (!ReadChannel(green, &masks->green)) return 0;
  if (!ReadChannel(blue, &masks->blue)) return 0;
  return 1;
}

int ReadDibLayout(const BITMAPINFO* info, DibLayout* layout) {
  const BITMAPINFOHEADER* header = &info->bmiHeader;
  if (header->biSize < 40 || header->biBitCount != 32) return 0;
  if (header->biWidth < 0 || header->biWidth > kMaxDibSide) return 0;
  if (header->biHeight < -kMaxDibSide || header->biHeight > kMaxDibSide) {
    return 0;
  }

  uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  if (header->biCompression == BI_BITFIELDS) {
    // After a 40-byte header the three masks follow it; a V2 header or
    // larger (52, 56, 108, 124 bytes) holds them at the same offsets. A size
    // in between leaves it unclear where they are.
    if (header->biSize > 40 && header->biSize < 52) return 0;
    memcpy(masks, (const BYTE*)info + 40, sizeof masks);
  } else if (header->biCompression != BI_RGB) {
    return 0;
  }
  if (!ReadPixelMasks(masks[0], masks[1], masks[2], &layout->masks)) return 0;

  layout->width = header->biWidth;
  layout->topDown = header->biHeight < 0;
  layout->height = layout->topDown ? -header->biHeight : header->biHeight;
  return 1;
}

static int HasPlainRgbMasks(const PixelMasks* masks) {
  return masks->red.mask == 0x00FF0000u && masks->green.mask == 0x0000FF00u &&
         masks->blue.mask == 0x000000FFu;
}

// Widens by repeating the bits, so a full channel stays full (5-bit 31 is
// 255) and zero stays zero; narrows by keeping the top bits.
static uint32_t ScaleToByte(uint32_t value, int bits) {
  if (bits >= 8) return value >> (bits - 8);
  uint32_t wide = 0;
  int filled = 0;
  while (filled < 8) {
    wide = (wide << bits) | value;
    filled += bits;
  }
  return wide >> (filled - 8);
}

static uint32_t ScaleFromByte(uint32_t byte, int bits) {
  if (bits <= 8) return byte >> (8 - bits);
  uint64_t wide = 0;
  int filled = 0;
  while (filled < bits) {
    wide = (wide << 8) | byte;
    filled += 8;
  }
  return (uint32_t)(wide >> (filled - bits));
}

static uint32_t ReadChannelByte(const ColourChannel* channel, uint32_t pixel) {
  return ScaleToByte((pixel & channel->mask) >> channel->shift, channel->bits);
}

static const BYTE* DibRowStart(const DibLayout* layout, const BYTE* bits,
                               int row) {
  int memoryRow = layout->topDown ? row : layout->height - 1 - row;
  return bits + (size_t)memoryRow * (size_t)layout->width * 4;
}

void ConvertDibRow(const DibLayout* layout, const BYTE* bits, int row,
                   uint32_t* rgbRow) {
  const BYTE* source = DibRowStart(layout, bits, row);
  int plain = HasPlainRgbMasks(&layout->masks);
  for (int x = 0; x < layout->width; ++x) {
    const BYTE* p = source + (size_t)x * 4;
    // A DIB pixel is a little-endian DWORD: blue, green, red, unused.
    uint32_t pixel = (uint32_t)p[0] | ((uint32_t)p[1] << 8) |
                     ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    if (plain) {
      rgbRow[x] = pixel & 0x00FFFFFFu;
    } else {
      rgbRow[x] = (ReadChannelByte(&layout->masks.red, pixel) << 16) |
                  (ReadChannelByte(&layout->masks.green, pixel) << 8) |
                  ReadChannelByte(&layout->masks.blue, pixel);
    }
  }
}

static uint32_t PackChannel(const ColourChannel* channel, uint32_t byte) {
  return (ScaleFromByte(byte, channel->bits) << channel->shift) & channel->mask;
}

void FillPixelPackTable(const PixelMasks* masks, PixelPackTable* table) {
  for (uint32_t byte = 0; byte < 256; ++byte) {
    table->red[byte] = PackChannel(&masks->red, byte);
    table->green[byte] = PackChannel(&masks->green, byte);
    table->blue[byte] = PackChannel(&masks->blue, byte);
  }
}

// 32 bits per pixel, least significant byte first, the DIB's masks, and a
// depth below 32, so that the spare byte is no alpha.
static int TakesDibPixels(const DibLayout* layout, const XImage* image) {
  const PixelMasks* dib = &layout->masks;
  return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
         image->depth < 32 && dib->red.mask == image->red_mask &&
         dib->green.mask == image->green_mask &&
         dib->blue.mask == image->blue_mask;
}

static uint32_t PackWithTable(const PixelPackTable* table, uint32_t rgb) {
  return table->red[(rgb >> 16) & 0xFF] | table->green[(rgb >> 8) & 0xFF] |
         table->blue[rgb & 0xFF];
}

static void StorePixel(BYTE* p, uint32_t pixel, int bytes, int byteOrder) {
  for (int i = 0; i < bytes; ++i) {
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

void FillImageRows(const DibLayout* layout, const BYTE* bits, int firstRow,
                   int rowCount, const PixelPackTable* pack, XImage* image,
                   uint32_t* rgbRow) {
  int direct = TakesDibPixels(layout, image);
  int order = image->byte_order;
  for (int i = 0; i < rowCount; ++i) {
    BYTE* row = (BYTE*)image->data + (size_t)i * image->bytes_per_line;
    if (direct) {
      memcpy(row, DibRowStart(layout, bits, firstRow + i),
             (size_t)layout->width * 4);
      continue;
    }
    ConvertDibRow(layout, bits, firstRow + i, rgbRow);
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
        // 24-bit packed and the rarer layouts: XPutPixel knows them all.
        for (int x = 0; x < layout->width; ++x) {
          XPutPixel(image, x, i, PackWithTable(pack, rgbRow[x]));
        }
        break;
    }
  }
}
