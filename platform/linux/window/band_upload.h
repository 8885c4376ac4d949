// Sending bands of a DIB's rows to a drawable: through the shared segment
// when the server can read it, with XPutImage otherwise; the DIB's own rows
// when the server takes its pixels as they are, converted ones otherwise.
// Never more than a band of pixels is held on our side.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "platform/linux/window/dib_convert.h"
#include "platform/linux/window/x11_window.h"

struct BandUpload {
  Display* display;
  Drawable target;
  GC gc;
  int xDest;
  int yDest;
  const DibLayout* layout;
  const BYTE* bits;
  int direct;              // the DIB's rows go as they are
  XImage* image;           // rows in the server's pixel format
  XShmSegmentInfo* shm;    // or null: XPutImage
  int slotRows;            // rows that a slot of the segment holds
  int completionType;      // the event type of MIT-SHM's ShmCompletion
  unsigned long putsSent;  // through the segment, in this upload
  unsigned long putsDone;  // of those, the ones the server has finished
  unsigned long errorsBefore;
  BYTE* buffer;      // the converted band for XPutImage
  uint32_t* rgbRow;  // one row as 0x00RRGGBB while converting
  PixelPackTable pack;
};

// What painting has sent so far, for the tests to see which way it went.
struct X11PaintCounts {
  unsigned long shmBands;     // bands put through the shared segment
  unsigned long putBands;     // bands sent with XPutImage
  unsigned long copiedBands;  // bands copied from the server's own copy
};
extern X11PaintCounts g_x11PaintCounts;

// Prepares to send bands of up to `bandRows` rows to `target`, row 0 of the
// picture at (xDest, yDest). 0 when the window's visual holds no colours or
// memory is short; nothing is then to be finished.
int StartBandUpload(BandUpload* upload, Display* display,
                    const X11Window* window, Drawable target, int xDest,
                    int yDest, const DibLayout* layout, const BYTE* bits,
                    int bandRows);

// Sends rows [firstRow, firstRow + rowCount) of the picture, counted from
// the top. 0 once the connection has been lost.
int UploadBand(BandUpload* upload, int firstRow, int rowCount);

// Waits until the server has done with every band sent so far. 0 when the
// connection was lost.
int WaitForBands(BandUpload* upload);

// Waits until the server has read every band, and frees the band. 0 when the
// connection was lost.
int FinishBandUpload(BandUpload* upload);
