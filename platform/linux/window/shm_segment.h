// The shared memory (MIT-SHM) that bands of pixels go to the server
// through: made with the first window and kept while the connection lasts.
// A server that takes it as a file descriptor (MIT-SHM 1.2) gets an
// anonymous memory file, which is in no system table and goes with the last
// process that maps it. Otherwise it is a System V segment, marked for
// removal as soon as both sides have it attached; either way the system
// frees it however the program ends.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cstddef>

// A ring of slots, so that several can be filled while the server reads the
// others. Small, since every page of new memory costs the system a fault the
// first time it is touched (on a virtual machine a slow one), and this is
// made after the counter line, while the user waits for the picture.
enum { kShmSlots = 4, kShmSlotBytes = 512 * 1024 };

// Whether a server that takes file descriptors is given one; tests clear it
// to reach the System V segment.
extern int g_shmPassDescriptor;

// The segment, attached on both sides; or null when the server cannot read
// our memory: no MIT-SHM, a display that is not on this machine, memory the
// system refuses, or an attach the server refuses. Painting then sends
// pixels with XPutImage; a refusal is not asked again on the same
// connection.
XShmSegmentInfo* GetShmSegment(Display* display);

// The start of one slot of the segment.
char* ShmSlot(const XShmSegmentInfo* segment, int slot);

// Detaches the segment (on our side only once the connection is lost) and
// forgets any refusal, for a new connection.
void ReleaseShmSegment(void);
