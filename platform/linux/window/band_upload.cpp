#include "platform/linux/window/band_upload.h"

#include <X11/Xlib-xcb.h>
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

// MIT-SHM is spoken through xcb, not libXext: its requests made after the
// connection is lost can crash, and the losses it leaks when one goes while
// it is being set up would be ours.
static struct {
  char* memory;  // null: none
  uint32_t segment;
} g_shared;
// A band without shared memory, and a row on its way to the server's format.
static BYTE g_band[kSlotBytes];
static uint32_t g_rgbRow[kMaxDibSide];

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

static int TakesMemoryFiles(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* shm =
      xcb_get_extension_data(connection, &xcb_shm_id);
  if (shm == NULL || !shm->present) return 0;
  xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(
      connection, xcb_shm_query_version(connection), NULL);
  int takes = version != NULL &&
              (version->major_version > 1 || version->minor_version >= 2);
  free(version);
  return takes;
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
  xcb_connection_t* connection = XGetXCBConnection(display);
  xcb_flush(connection);  // with what came before, so it is checked too
  int takes = IsLocalConnection(display) && TakesMemoryFiles(connection);
  if (!IsXcbConnectionKept(display) || !takes) return;
  int fd = memfd_create("avgblend-shm", MFD_CLOEXEC);
  if (fd < 0) return;
  void* address = MapZeroedFile(fd);
  if (address == MAP_FAILED) {
    close(fd);
    return;
  }
  uint32_t id = xcb_generate_id(connection);
  // xcb closes the descriptor once it is sent (or cannot be); the server
  // keeps its mapping until the connection ends.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_shm_attach_fd_checked(connection, id, fd, 1));
  int refused = error != NULL;
  free(error);
  if (!IsXcbConnectionKept(display) || refused) {
    munmap(address, kSharedBytes);
    return;
  }
  g_shared.memory = (char*)address;
  g_shared.segment = id;
}

// The server lets go of its mapping when the connection ends.
void ReleaseSharedMemory(void) {
  if (g_shared.memory != NULL) munmap(g_shared.memory, kSharedBytes);
  g_shared.memory = NULL;
}

struct Upload {
  Display* display;
  xcb_connection_t* connection;
  Drawable target;
  uint32_t gc;
  const DibLayout* layout;
  const BYTE* bits;
  XImage* image;  // the server's layout of the rows
  int shared;     // through the shared memory
  int bandRows;
  // A request with a reply sent after each put: the server answers it only
  // once it has read the put's slot.
  xcb_get_input_focus_cookie_t marks[kSlots];
  unsigned long putsSent;  // through the shared memory
  unsigned long putsDone;  // of those, the ones known to be read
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
  upload->shared = g_shared.memory != NULL;
  // A server's row takes at most the DIB's 4 bytes a pixel, and a row of
  // 32767 pixels fits a slot.
  int rows = kSlotBytes / (layout->width * 4);
  if (rows > layout->height) rows = layout->height;
  unsigned width = (unsigned)layout->width;
  upload->image = XCreateImage(display, visual, (unsigned)window->depth,
                               ZPixmap, 0, NULL, width, (unsigned)rows, 32, 0);
  if (upload->image == NULL) return 0;
  // A band sent in the request itself fits the longest the server takes.
  size_t line = (size_t)upload->image->bytes_per_line;
  size_t most =
      ((size_t)xcb_get_maximum_request_length(upload->connection) * 4 - 64) /
      line;
  upload->bandRows = upload->shared || (size_t)rows <= most ? rows : (int)most;
  return upload->bandRows > 0;
}

static void FinishUpload(Upload* upload) {
  if (upload->image != NULL) {
    upload->image->data = NULL;  // the pixels are not the image's to free
    XDestroyImage(upload->image);
  }
}

// Waits until the server has read the first `count` puts.
static int WaitForPuts(Upload* upload, unsigned long count) {
  for (; upload->putsDone < count; ++upload->putsDone) {
    free(xcb_get_input_focus_reply(
        upload->connection, upload->marks[upload->putsDone % kSlots], NULL));
  }
  return IsXcbConnectionKept(upload->display);
}

static int PutBand(Upload* upload, int firstRow, int rowCount) {
  xcb_connection_t* connection = upload->connection;
  uint16_t width = (uint16_t)upload->layout->width;
  uint8_t depth = (uint8_t)upload->image->depth;
  // The slot used kSlots puts ago must have been read.
  if (upload->shared && upload->putsSent >= kSlots &&
      !WaitForPuts(upload, upload->putsSent - kSlots + 1)) {
    return 0;
  }
  int slot = (int)(upload->putsSent % kSlots);
  upload->image->data = upload->shared
                            ? g_shared.memory + (size_t)slot * kSlotBytes
                            : (char*)g_band;
  FillImageRows(upload->layout, upload->bits, firstRow, rowCount, &upload->pack,
                upload->image, g_rgbRow);
  if (upload->shared) {
    xcb_shm_put_image(connection, (xcb_drawable_t)upload->target, upload->gc,
                      width, (uint16_t)rowCount, 0, 0, width,
                      (uint16_t)rowCount, 0, (int16_t)firstRow, depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, g_shared.segment,
                      (uint32_t)slot * kSlotBytes);
    upload->marks[slot] = xcb_get_input_focus(connection);
    ++upload->putsSent;
    ++g_x11PaintCounts.shmBands;
  } else {
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                  (xcb_drawable_t)upload->target, upload->gc, width,
                  (uint16_t)rowCount, 0, (int16_t)firstRow, 0, depth,
                  (uint32_t)(upload->image->bytes_per_line * rowCount), g_band);
    ++g_x11PaintCounts.putBands;
  }
  xcb_flush(connection);
  return IsXcbConnectionKept(upload->display);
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
