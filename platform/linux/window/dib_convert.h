// Reading a 32-bit DIB as its info header describes it, and writing its rows
// into an XImage in the server's pixel format. No connection is needed, so
// it can be tested on its own.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdint>

#include "platform/platform.h"

// One colour channel inside a 32-bit pixel.
struct ColourChannel {
  uint32_t mask;
  int shift;  // position of the lowest mask bit
  int bits;   // mask width, 1 to 32
};

struct PixelMasks {
  ColourChannel red;
  ColourChannel green;
  ColourChannel blue;
};

struct DibLayout {
  int width;    // pixels
  int height;   // rows, always positive
  int topDown;  // 1 when the first row in memory is the top one
  PixelMasks masks;
};

// X coordinates and sizes are 16-bit; nothing larger can be drawn anyway.
enum { kMaxDibSide = 32767 };

// 1 when each mask is one run of set bits and no two of them overlap.
int ReadPixelMasks(uint32_t red, uint32_t green, uint32_t blue,
                   PixelMasks* masks);

// 1 for a 32-bit BI_RGB or BI_BITFIELDS DIB with usable masks and a size of
// at most kMaxDibSide each way; 0 for anything else.
int ReadDibLayout(const BITMAPINFO* info, DibLayout* layout);

// Row `row` counted from the top, as 0x00RRGGBB values.
void ConvertDibRow(const DibLayout* layout, const BYTE* bits, int row,
                   uint32_t* rgbRow);

// Each 8-bit channel value as a pixel value's part in the format the masks
// describe, so that packing a pixel is three lookups.
struct PixelPackTable {
  uint32_t red[256];
  uint32_t green[256];
  uint32_t blue[256];
};

void FillPixelPackTable(const PixelMasks* masks, PixelPackTable* table);

// Writes rows [firstRow, firstRow + rowCount) of the picture into the
// image's first rows: copied when the image takes the DIB's pixels as they
// are, otherwise packed with `pack` in the image's byte order. `rgbRow` holds
// one row.
void FillImageRows(const DibLayout* layout, const BYTE* bits, int firstRow,
                   int rowCount, const PixelPackTable* pack, XImage* image,
                   uint32_t* rgbRow);
