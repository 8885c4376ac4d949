#include "platform/linux/window/server_copy.h"

#include <cstdlib>
#include <cstring>

#include "platform/linux/window/dib_hash.h"
#include "platform/linux/window/shm_segment.h"
#include "platform/linux/window/x11_display.h"

int BandRowsFor(const DibLayout* layout) {
  enum { kSlotsPerBand = 4 };
  size_t rowBytes = (size_t)(layout->width > 0 ? layout->width : 1) * 4;
  size_t rows = kSlotsPerBand * (kShmSlotBytes / rowBytes);
  // No taller than the image: the server takes image heights of 16 bits.
  if (rows > (size_t)layout->height) rows = (size_t)layout->height;
  return rows > 0 ? (int)rows : 1;
}

int IsServerCopyFor(const ServerCopy* copy, const DibLayout* layout) {
  const PixelMasks* a = &copy->layout.masks;
  const PixelMasks* b = &layout->masks;
  return copy->pixmap != None && copy->bands != NULL &&
         copy->layout.width == layout->width &&
         copy->layout.height == layout->height &&
         copy->layout.topDown == layout->topDown &&
         a->red.mask == b->red.mask && a->green.mask == b->green.mask &&
         a->blue.mask == b->blue.mask;
}

void FreeServerCopy(Display* display, ServerCopy* copy) {
  if (display != NULL && copy->pixmap != None) {
    XFreePixmap(display, copy->pixmap);
  }
  free(copy->bands);
  memset(copy, 0, sizeof *copy);
}

// An image-sized pixmap may be more than the server can give: a BadAlloc
// means no copy (the window is then drawn into straight).
static int MakePixmap(Display* display, Drawable drawable, int width,
                      int height, int depth, ServerCopy* copy) {
  BeginX11ErrorTrap(display);
  Pixmap pixmap = XCreatePixmap(display, drawable, (unsigned)width,
                                (unsigned)height, (unsigned)depth);
  // When it failed, no pixmap was made and its id is simply not used.
  if (EndX11ErrorTrap(display)) return 0;
  copy->pixmap = pixmap;
  copy->depth = depth;
  return 1;
}

int CreateServerCopy(Display* display, Drawable drawable, int depth,
                     const DibLayout* layout, ServerCopy* copy) {
  int bandRows = BandRowsFor(layout);
  int bandCount = (layout->height + bandRows - 1) / bandRows;
  KeptBand* bands = (KeptBand*)calloc((size_t)bandCount, sizeof *bands);
  if (bands == NULL) {
    FreeServerCopy(display, copy);
    return 0;
  }
  free(copy->bands);
  copy->bands = NULL;
  // The layout is there whenever the pixmap is: a failure frees both.
  int fits = copy->pixmap != None && copy->layout.width == layout->width &&
             copy->layout.height == layout->height && copy->depth == depth;
  if (!fits) {
    FreeServerCopy(display, copy);
    if (!MakePixmap(display, drawable, layout->width, layout->height, depth,
                    copy)) {
      free(bands);
      return 0;
    }
  }
  copy->layout = *layout;
  copy->bandRows = bandRows;
  copy->bandCount = bandCount;
  copy->bands = bands;
  return 1;
}

uint64_t HashBandBits(const DibLayout* layout, const BYTE* bits, int firstRow,
                      int rowCount) {
  // The band's lowest row in memory: its first row when top-down, its last
  // when bottom-up.
  int lowest = layout->topDown ? firstRow : firstRow + rowCount - 1;
  return HashBytes(DibRowStart(layout, bits, lowest),
                   (size_t)rowCount * (size_t)layout->width * 4);
}
