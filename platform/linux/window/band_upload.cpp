#include "platform/linux/window/band_upload.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <cstdlib>
#include <cstring>

#include "platform/linux/console/console_keyboard.h"
#include "platform/linux/window/x11_display.h"

X11PaintCounts g_x11PaintCounts;

// A ring of slots, so that some are filled while the server reads the
// others. Small, since every new page costs a fault the first time it is
// touched (on a virtual machine a slow one), and this is made after the
// counter line, while the user waits for the picture.
enum { kSlots = 4, kSlotBytes = 512 * 1024 };
static const size_t kSharedBytes = (size_t)kSlots * kSlotBytes;

static XShmSegmentInfo g_shared;  // shmaddr null: none
static Display* g_sharedDisplay;

// Another machine's server cannot map our memory; only a Unix socket
// reaches a server on this one.
static int IsLocalConnection(Display* display) {
  struct sockaddr_storage address;
  socklen_t length = sizeof address;
  memset(&address, 0, sizeof address);
  return getsockname(ConnectionNumber(display), (struct sockaddr*)&address,
                     &length) == 0 &&
         address.ss_family == AF_UNIX;
}

static int TakesMemoryFiles(Display* display) {
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  return XShmQueryExtension(display) &&
         XShmQueryVersion(display, &major, &minor, &pixmaps) &&
         !IsX11ConnectionLost() && (major > 1 || minor >= 2);
}

// Written through the file, the pages come ready to be mapped, and then a
// read fault maps the ones around it too: about a third cheaper here than
// populating the mapping.
static void* MapZeroedFile(int fd) {
  static const char zeros[64 * 1024] = {0};
  for (size_t done = 0; done < kSharedBytes;) {
    ssize_t wrote = pwrite(fd, zeros, sizeof zeros, (off_t)done);
    if (wrote <= 0) return MAP_FAILED;
    done += (size_t)wrote;
  }
  void* address =
      mmap(NULL, kSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return address;
  volatile const char* bytes = (const char*)address;
  for (size_t offset = 0; offset < kSharedBytes; offset += 4096) {
    (void)bytes[offset];
  }
  return address;
}

void AttachSharedMemory(Display* display) {
  ReleaseSharedMemory();
  if (!IsLocalConnection(display) || !TakesMemoryFiles(display)) return;
  int fd = memfd_create("avgblend-shm", MFD_CLOEXEC);
  if (fd < 0) return;
  void* address = MapZeroedFile(fd);
  if (address == MAP_FAILED) {
    close(fd);
    return;
  }
  xcb_connection_t* connection = XGetXCBConnection(display);
  uint32_t id = xcb_generate_id(connection);
  // xcb closes the descriptor once it is sent (or cannot be); the server
  // keeps its mapping until the detach or the end of the connection.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_shm_attach_fd_checked(connection, id, fd, 1));
  int refused = error != NULL;
  free(error);
  // Xlib has not seen this yet, and must not be asked anything more.
  if (xcb_connection_has_error(connection)) NoteX11ConnectionLost();
  if (refused || IsX11ConnectionLost()) {
    munmap(address, kSharedBytes);
    return;
  }
  g_shared.shmid = -1;
  g_shared.shmseg = id;
  g_shared.shmaddr = (char*)address;
  g_shared.readOnly = True;
  g_sharedDisplay = display;
}

void ReleaseSharedMemory(void) {
  if (g_shared.shmaddr != NULL) {
    Display* display = GetX11Display();
    if (display != NULL && display == g_sharedDisplay) {
      XShmDetach(display, &g_shared);
    }
    munmap(g_shared.shmaddr, kSharedBytes);
  }
  memset(&g_shared, 0, sizeof g_shared);
  g_sharedDisplay = NULL;
}

struct Upload {
  Display* display;
  xcb_connection_t* connection;
  Drawable target;
  GC gc;
  const DibLayout* layout;
  const BYTE* bits;
  XImage* image;
  int shared;    // through the shared memory
  int bandRows;  // rows that a slot holds
  // A request with a reply sent after each put: the server answers it only
  // once it has read the put's slot.
  xcb_get_input_focus_cookie_t marks[kSlots];
  unsigned long putsSent;  // through the shared memory
  unsigned long putsDone;  // of those, the ones known to be read
  BYTE* buffer;            // rows for XPutImage
  uint32_t* rgbRow;
  PixelPackTable pack;
};

static int StartUpload(Upload* upload, Display* display,
                       const X11Window* window, Drawable target,
                       const DibLayout* layout, const BYTE* bits) {
  memset(upload, 0, sizeof *upload);
  Visual* visual = window->visual;
  PixelMasks masks;
  if (!ReadPixelMasks((uint32_t)visual->red_mask, (uint32_t)visual->green_mask,
                      (uint32_t)visual->blue_mask, &masks)) {
    return 0;
  }
  FillPixelPackTable(&masks, &upload->pack);
  upload->display = display;
  upload->connection = XGetXCBConnection(display);
  upload->target = target;
  upload->gc = window->gc;
  upload->layout = layout;
  upload->bits = bits;
  // A server's row takes at most the DIB's 4 bytes a pixel, and a row of
  // 32767 pixels fits a slot.
  int rows = kSlotBytes / (layout->width * 4);
  upload->bandRows = rows < layout->height ? rows : layout->height;
  unsigned width = (unsigned)layout->width;
  unsigned height = (unsigned)upload->bandRows;
  upload->shared = g_shared.shmaddr != NULL && g_sharedDisplay == display;
  if (upload->shared) {
    // As tall as a slot holds: the server checks the whole image against
    // the memory, not just the rows put.
    upload->image = XShmCreateImage(display, visual, (unsigned)window->depth,
                                    ZPixmap, NULL, &g_shared, width, height);
  } else {
    upload->image = XCreateImage(display, visual, (unsigned)window->depth,
                                 ZPixmap, 0, NULL, width, height, 32, 0);
  }
  if (upload->image == NULL) return 0;
  upload->rgbRow = (uint32_t*)malloc(width * 4);
  if (!upload->shared) {
    upload->buffer =
        (BYTE*)malloc((size_t)upload->image->bytes_per_line * height);
  }
  return upload->rgbRow != NULL && (upload->shared || upload->buffer != NULL);
}

static void FinishUpload(Upload* upload) {
  if (upload->image != NULL) {
    upload->image->data = NULL;  // the pixels are not the image's to free
    XDestroyImage(upload->image);
  }
  free(upload->buffer);
  free(upload->rgbRow);
}

// Waits until the server has read the first `count` puts.
static int WaitForPuts(Upload* upload, unsigned long count) {
  for (; upload->putsDone < count; ++upload->putsDone) {
    free(xcb_get_input_focus_reply(
        upload->connection, upload->marks[upload->putsDone % kSlots], NULL));
  }
  if (xcb_connection_has_error(upload->connection)) NoteX11ConnectionLost();
  return !IsX11ConnectionLost();
}

static int PutBand(Upload* upload, int firstRow, int rowCount) {
  unsigned width = (unsigned)upload->layout->width;
  if (!upload->shared) {
    upload->image->data = (char*)upload->buffer;
    FillImageRows(upload->layout, upload->bits, firstRow, rowCount,
                  &upload->pack, upload->image, upload->rgbRow);
    XPutImage(upload->display, upload->target, upload->gc, upload->image, 0, 0,
              0, firstRow, width, (unsigned)rowCount);
    ++g_x11PaintCounts.putBands;
    return !IsX11ConnectionLost();
  }
  // The slot used kSlots puts ago must have been read.
  if (upload->putsSent >= kSlots &&
      !WaitForPuts(upload, upload->putsSent - kSlots + 1)) {
    return 0;
  }
  int slot = (int)(upload->putsSent % kSlots);
  upload->image->data = g_shared.shmaddr + (size_t)slot * kSlotBytes;
  FillImageRows(upload->layout, upload->bits, firstRow, rowCount, &upload->pack,
                upload->image, upload->rgbRow);
  XShmPutImage(upload->display, upload->target, upload->gc, upload->image, 0, 0,
               0, firstRow, width, (unsigned)rowCount, False);
  // xcb has Xlib send what it holds first, so the mark follows the put.
  upload->marks[slot] = xcb_get_input_focus(upload->connection);
  xcb_flush(upload->connection);
  ++upload->putsSent;
  ++g_x11PaintCounts.shmBands;
  return !IsX11ConnectionLost();
}

static int IsInputWaiting(Display* display) {
  if (XEventsQueued(display, QueuedAfterReading) > 0) return 1;
  struct pollfd key = {ConsoleKeyWaitFd(), POLLIN, 0};
  return key.fd >= 0 && poll(&key, 1, 0) > 0;
}

int SendPicture(Display* display, const X11Window* window, Drawable target,
                const DibLayout* layout, const BYTE* bits, int giveWay) {
  Upload upload;
  int sent = StartUpload(&upload, display, window, target, layout, bits);
  for (int row = 0; row < layout->height && sent; row += upload.bandRows) {
    int rows = layout->height - row < upload.bandRows ? layout->height - row
                                                      : upload.bandRows;
    sent = PutBand(&upload, row, rows);
    if (sent && giveWay && row + rows < layout->height) {
      sent = !IsInputWaiting(display);
    }
  }
  // The next upload starts with every slot free.
  if (upload.shared && !WaitForPuts(&upload, upload.putsSent)) sent = 0;
  FinishUpload(&upload);
  return sent && !IsX11ConnectionLost();
}
