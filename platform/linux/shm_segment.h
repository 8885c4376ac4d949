// The shared-memory segment (MIT-SHM) that bands of pixels go to the server
// through: made with the first window, kept while the connection lasts, and
// marked for removal as soon as both sides have it attached, so the system
// frees it however the program ends.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cstddef>

// A ring of slots, so that several can be filled while the server reads the
// others. Small, since every page of a new segment costs a fault the first
// time it is touched.
enum { kShmSlots = 8, kShmSlotBytes = 512 * 1024 };

// The segment, attached on both sides; or null when the server cannot read
// our memory: no MIT-SHM, a display that is not on this machine, a segment
// the system refuses, or an attach the server refuses. Painting then sends
// pixels with XPutImage; a refusal is not asked again on the same
// connection.
XShmSegmentInfo* GetShmSegment(Display* display);

// The start of one slot of the segment.
char* ShmSlot(const XShmSegmentInfo* segment, int slot);

// Detaches the segment (on our side only once the connection is lost) and
// forgets any refusal, for a new connection.
void ReleaseShmSegment(void);
