/*
 * Keeps an image-sized pixmap on the X server, split into horizontal bands with one record each,
 * and hashes a band's pixels in client memory. CreateServerCopy replaces whatever the copy held,
 * and IsServerCopyFor tells whether it still fits a layout. The zeroed state FreeServerCopy leaves
 * is the empty one, which fits no layout because None is zero.
 */
#include "platform/linux/server_copy.h"

#include <cstdlib>
#include <cstring>

#include "platform/linux/dib_hash.h"
#include "platform/linux/shm_segment.h"
#include "platform/linux/x11_display.h"

int BandRowsFor(const DibLayout* layout) {
  enum { kSlotsPerBand = 4 };
  size_t rowBytes = (size_t)(layout->width > 0 ? layout->width : 1) * 4;
  // Divided per slot first, so that a slot holds whole rows: at width 1920 a row is 7680 bytes, a
  // slot takes 68 rows and a band 272.
  size_t rows = kSlotsPerBand * (kShmSlotBytes / rowBytes);
  // No taller than the image: the server takes image heights of 16 bits.
  if (rows > (size_t)layout->height) rows = (size_t)layout->height;
  return rows > 0 ? (int)rows : 1;
}

int IsServerCopyFor(const ServerCopy* copy, const DibLayout* layout) {
  const PixelMasks* a = &copy->layout.masks;
  const PixelMasks* b = &layout->masks;
  return copy->pixmap != None && copy->layout.width == layout->width &&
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

int CreateServerCopy(Display* display, Drawable drawable, int depth,
                     const DibLayout* layout, ServerCopy* copy) {
  // Reads the old fields, so copy must be zeroed or already in use; a failure further down leaves
  // it empty.
  FreeServerCopy(display, copy);
  int bandRows = BandRowsFor(layout);
  // Rounded up, the last band may be shorter: 1080 rows in bands of 272 make 4 bands, the last of
  // 264.
  int bandCount = (layout->height + bandRows - 1) / bandRows;
  KeptBand* bands = (KeptBand*)calloc((size_t)bandCount, sizeof *bands);
  if (bands == NULL) return 0;
  // An image-sized pixmap may be more than the server can give: a BadAlloc
  // here means drawing straight into the window instead.
  BeginX11ErrorTrap(display);
  Pixmap pixmap = XCreatePixmap(display, drawable, (unsigned)layout->width,
                                (unsigned)layout->height, (unsigned)depth);
  if (EndX11ErrorTrap(display)) {
    // No pixmap was made; its id is simply not used.
    free(bands);
    return 0;
  }
  copy->pixmap = pixmap;
  copy->layout = *layout;
  copy->bandRows = bandRows;
  copy->bandCount = bandCount;
  copy->bands = bands;
  return 1;
}

uint64_t HashBandBits(const DibLayout* layout, const BYTE* bits, int firstRow,
                      int rowCount) {
  // Bottom-up images store the lowest row first: of 100 rows, the band of rows 0 to 9 starts at
  // memory row 90.
  int memoryRow =
      layout->topDown ? firstRow : layout->height - firstRow - rowCount;
  size_t rowBytes = (size_t)layout->width * 4;
  return HashBytes(bits + (size_t)memoryRow * rowBytes,
                   (size_t)rowCount * rowBytes);
}
