// Filling one band of rows of an XImage from a 32-bit DIB: the rows as they
// are when the server takes the DIB's own pixels, converted otherwise.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/window/dib_convert.h"

// 1 when the DIB's pixels are already what the server takes for this visual:
// 32 bits per pixel in the DIB's byte order (least significant first), the
// same channel masks, and a depth below 32, so the spare byte is no alpha.
int TakesDibPixels(const DibLayout* layout, const XImage* image,
                   const PixelMasks* visualMasks, int depth);

// Copies rows [firstRow, firstRow + rowCount) of the picture into the
// image's first rows; only when TakesDibPixels holds.
void CopyDibBand(const DibLayout* layout, const BYTE* bits, int firstRow,
                 int rowCount, XImage* image);

// Converts those rows into the image's pixel format. `rgbRow` holds one
// row of 0x00RRGGBB values.
void ConvertDibBand(const DibLayout* layout, const BYTE* bits, int firstRow,
                    int rowCount, const PixelPackTable* pack, XImage* image,
                    uint32_t* rgbRow);
