#include "platform/linux/window/band_upload.h"

#include <poll.h>
#include <cstdlib>
#include <cstring>

#include "platform/linux/window/band_fill.h"
#include "platform/linux/window/shm_segment.h"
#include "platform/linux/window/x11_display.h"

X11PaintCounts g_x11PaintCounts;

// How long to wait for the server to finish reading a slot before asking it
// outright whether it is done.
enum { kCompletionWaitMs = 1000 };

static XImage* CreateShmImage(BandUpload* upload, const X11Window* window,
                              int rows) {
  return XShmCreateImage(upload->display, window->visual,
                         (unsigned)window->depth, ZPixmap, NULL, upload->shm,
                         (unsigned)upload->layout->width, (unsigned)rows);
}

// The image is as tall as a slot holds: the server checks the whole image,
// not just the rows put, against the segment.
static XImage* CreateShmBandImage(BandUpload* upload, const X11Window* window,
                                  int bandRows) {
  upload->shm = GetShmSegment(upload->display);
  if (upload->shm == NULL) return NULL;
  XImage* row = CreateShmImage(upload, window, 1);
  XImage* image = NULL;
  if (row != NULL) {
    // A row is at most 32767 pixels of 4 bytes, which a slot always holds.
    int rows = kShmSlotBytes / row->bytes_per_line;
    XDestroyImage(row);
    upload->slotRows = rows < bandRows ? rows : bandRows;
    image = CreateShmImage(upload, window, upload->slotRows);
  }
  if (image == NULL) {
    upload->shm = NULL;
    return NULL;
  }
  upload->completionType = XShmGetEventBase(upload->display) + ShmCompletion;
  upload->errorsBefore = GetX11ErrorCount();
  return image;
}

int StartBandUpload(BandUpload* upload, Display* display,
                    const X11Window* window, Drawable target, int xDest,
                    int yDest, const DibLayout* layout, const BYTE* bits,
                    int bandRows) {
  memset(upload, 0, sizeof *upload);
  Visual* visual = window->visual;
  PixelMasks visualMasks;
  if (visual->c_class != TrueColor ||
      !ReadPixelMasks((uint32_t)visual->red_mask, (uint32_t)visual->green_mask,
                      (uint32_t)visual->blue_mask, &visualMasks)) {
    return 0;
  }
  upload->display = display;
  upload->target = target;
  upload->gc = window->gc;
  upload->xDest = xDest;
  upload->yDest = yDest;
  upload->layout = layout;
  upload->bits = bits;
  FillPixelPackTable(&visualMasks, &upload->pack);

  upload->image = CreateShmBandImage(upload, window, bandRows);
  if (upload->image == NULL) {
    upload->image =
        XCreateImage(display, visual, (unsigned)window->depth, ZPixmap, 0, NULL,
                     (unsigned)layout->width, (unsigned)bandRows, 32, 0);
  }
  if (upload->image == NULL) return 0;
  upload->direct =
      TakesDibPixels(layout, upload->image, &visualMasks, window->depth);
  if (!upload->direct) {
    upload->rgbRow = (uint32_t*)malloc((size_t)layout->width * 4);
    if (upload->shm == NULL) {
      upload->buffer =
          (BYTE*)malloc((size_t)upload->image->bytes_per_line * bandRows);
    }
    if (upload->rgbRow == NULL || (upload->shm == NULL && !upload->buffer)) {
      FinishBandUpload(upload);
      return 0;
    }
  }
  return 1;
}

static void FillBand(BandUpload* upload, int firstRow, int rowCount) {
  if (upload->direct) {
    CopyDibBand(upload->layout, upload->bits, firstRow, rowCount,
                upload->image);
  } else {
    ConvertDibBand(upload->layout, upload->bits, firstRow, rowCount,
                   &upload->pack, upload->image, upload->rgbRow);
  }
}

static Bool IsShmCompletion(Display* display, XEvent* event, XPointer arg) {
  (void)display;
  const BandUpload* upload = (const BandUpload*)arg;
  return event->type == upload->completionType &&
         ((XShmCompletionEvent*)event)->shmseg == upload->shm->shmseg;
}

// Asks the server to answer everything sent, which it does only after the
// puts, and forgets the completions that have come meanwhile.
static int SyncShmPuts(BandUpload* upload) {
  XSync(upload->display, False);
  if (IsX11ConnectionLost()) return 0;
  XEvent event;
  while (XCheckIfEvent(upload->display, &event, IsShmCompletion,
                       (XPointer)upload)) {
  }
  upload->putsDone = upload->putsSent;
  return 1;
}

// Waits until the server has finished `count` of this upload's puts: it
// says so with one ShmCompletion event for each, in order. A put that
// failed sends none, so after an error, or a long silence, the server is
// asked outright.
static int WaitForShmPuts(BandUpload* upload, unsigned long count) {
  while (upload->putsDone < count) {
    XEvent event;
    if (XCheckIfEvent(upload->display, &event, IsShmCompletion,
                      (XPointer)upload)) {
      ++upload->putsDone;
      continue;
    }
    if (IsX11ConnectionLost()) return 0;
    if (GetX11ErrorCount() != upload->errorsBefore) return SyncShmPuts(upload);
    XFlush(upload->display);
    struct pollfd ready = {ConnectionNumber(upload->display), POLLIN, 0};
    if (poll(&ready, 1, kCompletionWaitMs) == 0) return SyncShmPuts(upload);
  }
  return 1;
}

static int PutShmRows(BandUpload* upload, int firstRow, int rowCount) {
  // The slot used kShmSlots puts ago must have been read.
  if (upload->putsSent >= kShmSlots &&
      !WaitForShmPuts(upload, upload->putsSent - kShmSlots + 1)) {
    return 0;
  }
  upload->image->data = ShmSlot(upload->shm, upload->putsSent % kShmSlots);
  FillBand(upload, firstRow, rowCount);
  XShmPutImage(upload->display, upload->target, upload->gc, upload->image, 0, 0,
               upload->xDest, upload->yDest + firstRow,
               (unsigned)upload->layout->width, (unsigned)rowCount, True);
  // The first slots go together with what was asked before them (a new
  // window's map), so that the window shows with its first bands; from then
  // on each goes at once while the next is filled.
  if (upload->putsSent + 1 >= kShmSlots) XFlush(upload->display);
  ++upload->putsSent;
  return !IsX11ConnectionLost();
}

// A band goes in pieces as large as a slot.
static int PutShmBand(BandUpload* upload, int firstRow, int rowCount) {
  for (int done = 0; done < rowCount; done += upload->slotRows) {
    int rows =
        rowCount - done < upload->slotRows ? rowCount - done : upload->slotRows;
    if (!PutShmRows(upload, firstRow + done, rows)) return 0;
  }
  ++g_x11PaintCounts.shmBands;
  return 1;
}

static int PutRows(BandUpload* upload, int firstRow, int rowCount) {
  XPutImage(upload->display, upload->target, upload->gc, upload->image, 0, 0,
            upload->xDest, upload->yDest + firstRow,
            (unsigned)upload->layout->width, (unsigned)rowCount);
  return !IsX11ConnectionLost();
}

// Without shared memory Xlib writes the image into the connection itself, so
// the DIB's rows need no copy of ours: a bottom-up DIB goes a row at a time.
static int PutBand(BandUpload* upload, int firstRow, int rowCount) {
  int sent = 1;
  if (!upload->direct) {
    upload->image->data = (char*)upload->buffer;
    FillBand(upload, firstRow, rowCount);
    sent = PutRows(upload, firstRow, rowCount);
  } else if (upload->layout->topDown) {
    upload->image->data =
        (char*)DibRowStart(upload->layout, upload->bits, firstRow);
    sent = PutRows(upload, firstRow, rowCount);
  } else {
    for (int i = 0; i < rowCount && sent; ++i) {
      upload->image->data =
          (char*)DibRowStart(upload->layout, upload->bits, firstRow + i);
      sent = PutRows(upload, firstRow + i, 1);
    }
  }
  upload->image->data = NULL;
  if (sent) ++g_x11PaintCounts.putBands;
  return sent;
}

int UploadBand(BandUpload* upload, int firstRow, int rowCount) {
  if (upload->shm != NULL) return PutShmBand(upload, firstRow, rowCount);
  return PutBand(upload, firstRow, rowCount);
}

int WaitForBands(BandUpload* upload) {
  if (IsX11ConnectionLost()) return 0;
  if (upload->shm != NULL) return SyncShmPuts(upload);
  XSync(upload->display, False);
  return !IsX11ConnectionLost();
}

int FinishBandUpload(BandUpload* upload) {
  // The next upload starts with every slot free.
  if (upload->putsDone < upload->putsSent && !IsX11ConnectionLost())
    SyncShmPuts(upload);
  int kept = !IsX11ConnectionLost();
  if (upload->image != NULL) {
    upload->image->data = NULL;  // the pixels are not the image's to free
    XDestroyImage(upload->image);
  }
  free(upload->buffer);
  free(upload->rgbRow);
  memset(upload, 0, sizeof *upload);
  if (!kept) ReleaseShmSegment();
  return kept;
}
