#include "platform/linux/shm_segment.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <cstring>

#include "platform/linux/x11_display.h"

static XShmSegmentInfo g_segment;
static int g_attached;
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
  sigset_t saved;
  BlockEndingSignals(&saved);
  int attached = AttachSegment(display, (size_t)kShmSlots * kShmSlotBytes);
  sigprocmask(SIG_SETMASK, &saved, NULL);
  if (!attached) {
    g_refused = 1;
    return NULL;
  }
  g_attached = 1;
  // Each page of a new segment costs a fault the first time it is touched (on
  // a virtual machine a slow one): take ours now rather than in a paint.
  memset(g_segment.shmaddr, 0, (size_t)kShmSlots * kShmSlotBytes);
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
    shmdt(g_segment.shmaddr);
  }
  memset(&g_segment, 0, sizeof g_segment);
  g_attached = 0;
  g_refused = 0;
  g_segmentDisplay = NULL;
}
