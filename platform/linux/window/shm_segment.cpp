#include "platform/linux/window/shm_segment.h"

#include <X11/Xlib-xcb.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <cstdlib>
#include <cstring>

#include "platform/linux/window/x11_display.h"

int g_shmPassDescriptor = 1;

static const size_t kSegmentBytes = (size_t)kShmSlots * kShmSlotBytes;
static XShmSegmentInfo g_segment;
static int g_attached;
static int g_segmentIsFile;  // a memory file mapped, not a System V segment
static int g_refused;
static Display* g_segmentDisplay;

// Another machine's server cannot map our memory; only a Unix socket
// reaches a server on this one.
static int IsLocalConnection(Display* display) {
  struct sockaddr_storage address;
  socklen_t length = sizeof address;
  memset(&address, 0, sizeof address);
  if (getsockname(ConnectionNumber(display), (struct sockaddr*)&address,
                  &length) != 0) {
    return 0;
  }
  return address.ss_family == AF_UNIX;
}

// From shmget to IPC_RMID the segment would outlive a process ended by a
// signal, so the signals that end it wait until the mark is made.
static void BlockEndingSignals(sigset_t* saved) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigaddset(&ending, SIGQUIT);
  sigprocmask(SIG_BLOCK, &ending, saved);
}

// MIT-SHM 1.2 takes the memory as a file descriptor.
static int TakesDescriptors(Display* display) {
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps)) return 0;
  return major > 1 || (major == 1 && minor >= 2);
}

// Each new page costs the system a fault the first time, however it is
// touched. Written through the file, the pages come ready to be mapped, and
// then a read fault maps the ones around it too (MapPagesIn): about a third
// cheaper here than populating the mapping.
static int WriteZeros(int fd, size_t size) {
  static const char zeros[64 * 1024] = {0};
  for (size_t done = 0; done < size;) {
    size_t part = size - done < sizeof zeros ? size - done : sizeof zeros;
    ssize_t wrote = pwrite(fd, zeros, part, (off_t)done);
    if (wrote <= 0) return 0;
    done += (size_t)wrote;
  }
  return 1;
}

static void MapPagesIn(const char* address, size_t size) {
  volatile const char* bytes = address;
  for (size_t offset = 0; offset < size; offset += 4096) (void)bytes[offset];
}

// The server maps a memory file as it would any file, so that its first read
// of a page brings in its neighbours too; with a System V segment it faults
// page by page (on a virtual machine about 0.5 ms for each 512 KiB the first
// time through, all of it while the picture is awaited).
static int AttachMemoryFile(Display* display) {
  int fd = memfd_create("avgblend-shm", MFD_CLOEXEC);
  if (fd < 0) return 0;
  void* address = MAP_FAILED;
  if (WriteZeros(fd, kSegmentBytes)) {
    address =
        mmap(NULL, kSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (address == MAP_FAILED) {
    close(fd);
    return 0;
  }
  MapPagesIn((const char*)address, kSegmentBytes);
  xcb_connection_t* connection = XGetXCBConnection(display);
  uint32_t id = xcb_generate_id(connection);
  // xcb closes the descriptor once it is sent (or cannot be); the server
  // keeps its own mapping until the detach or the end of the connection.
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_shm_attach_fd_checked(connection, id, fd, 1));
  int failed = error != NULL || xcb_connection_has_error(connection);
  free(error);
  if (failed) {
    munmap(address, kSegmentBytes);
    return 0;
  }
  memset(&g_segment, 0, sizeof g_segment);
  g_segment.shmid = -1;
  g_segment.shmseg = id;
  g_segment.shmaddr = (char*)address;
  g_segment.readOnly = True;
  g_segmentIsFile = 1;
  return 1;
}

static int AttachSegment(Display* display, size_t size) {
  int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return 0;
  void* address = shmat(id, NULL, 0);
  if (address == (void*)-1) {
    shmctl(id, IPC_RMID, NULL);
    return 0;
  }
  memset(&g_segment, 0, sizeof g_segment);
  g_segment.shmid = id;
  g_segment.shmaddr = (char*)address;
  g_segment.readOnly = True;
  // A server in another sandbox answers BadAccess.
  BeginX11ErrorTrap(display);
  Status sent = XShmAttach(display, &g_segment);
  int failed = EndX11ErrorTrap(display) || !sent;
  // Attached on both sides (or not at all): from here the segment goes
  // once both have let go.
  shmctl(id, IPC_RMID, NULL);
  if (failed) {
    // The server holds nothing to detach.
    shmdt(address);
    memset(&g_segment, 0, sizeof g_segment);
    return 0;
  }
  return 1;
}

XShmSegmentInfo* GetShmSegment(Display* display) {
  if (display != g_segmentDisplay) ReleaseShmSegment();
  if (g_attached) return &g_segment;
  if (g_refused) return NULL;
  g_segmentDisplay = display;
  if (!XShmQueryExtension(display) || !IsLocalConnection(display)) {
    g_refused = 1;
    return NULL;
  }
  if (g_shmPassDescriptor && TakesDescriptors(display) &&
      AttachMemoryFile(display)) {
    g_attached = 1;
    return &g_segment;
  }
  if (IsX11ConnectionLost()) return NULL;
  sigset_t saved;
  BlockEndingSignals(&saved);
  int attached = AttachSegment(display, kSegmentBytes);
  sigprocmask(SIG_SETMASK, &saved, NULL);
  if (!attached) {
    g_refused = 1;
    return NULL;
  }
  g_attached = 1;
  // Our faults for its pages now rather than in a paint.
  memset(g_segment.shmaddr, 0, kSegmentBytes);
  return &g_segment;
}

char* ShmSlot(const XShmSegmentInfo* segment, int slot) {
  return segment->shmaddr + (size_t)slot * kShmSlotBytes;
}

void ReleaseShmSegment(void) {
  if (g_attached) {
    Display* display = GetX11Display();
    if (display != NULL && display == g_segmentDisplay) {
      XShmDetach(display, &g_segment);
    }
    if (g_segmentIsFile) {
      munmap(g_segment.shmaddr, kSegmentBytes);
    } else {
      shmdt(g_segment.shmaddr);
    }
  }
  memset(&g_segment, 0, sizeof g_segment);
  g_attached = 0;
  g_segmentIsFile = 0;
  g_refused = 0;
  g_segmentDisplay = NULL;
}
