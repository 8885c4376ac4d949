// The picture a window last showed, kept by the X server in a pixmap, so that
// a repaint of an unchanged image is a copy inside the server instead of the
// whole image sent again. Each band of rows remembers a hash of the bits it
// was drawn from: a band whose bits have changed is drawn anew.
#pragma once

#include <X11/Xlib.h>
#include <cstdint>

#include "platform/linux/window/dib_convert.h"

struct KeptBand {
  uint64_t hash;  // of the DIB bits the band was drawn from
  int drawn;      // 0 until the band holds the image
};

struct ServerCopy {
  Pixmap pixmap;     // None: nothing is kept
  int depth;         // of the pixmap
  DibLayout layout;  // the image the pixmap is laid out for; its size
  int bandRows;      // are bands
  int bandCount;
  KeptBand* bands;
};

// Rows per band of an image, the unit in which its bits are compared and
// copied: as many as four slots of the shared segment hold (2 MiB of bits),
// so that a band is sent in four whole pieces.
int BandRowsFor(const DibLayout* layout);

// 1 when `copy` is a pixmap laid out for this image (its size, row order
// and masks), whatever its bands hold.
int IsServerCopyFor(const ServerCopy* copy, const DibLayout* layout);

// Lays `copy` out in bands for the image, none of them drawn, on a pixmap of
// the image's size on `drawable`'s screen and depth: the one it has when
// that fits, a new one otherwise. 0 when the server or we lack the memory,
// leaving no copy.
int CreateServerCopy(Display* display, Drawable drawable, int depth,
                     const DibLayout* layout, ServerCopy* copy);

// The hash a band is kept under: its rows of the bits as they lie in memory.
uint64_t HashBandBits(const DibLayout* layout, const BYTE* bits, int firstRow,
                      int rowCount);

// Lets go of the pixmap and the bands. With a null display (a lost
// connection) only our side is freed.
void FreeServerCopy(Display* display, ServerCopy* copy);
