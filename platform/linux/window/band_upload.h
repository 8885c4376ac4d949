// Sending a DIB to a drawable in bands of at most 512 KiB, through shared
// memory where the server can map ours, in the requests themselves
// otherwise; never more than a band of pixels is held on our side.
#pragma once

#include <X11/Xlib.h>

#include "platform/linux/window/dib_convert.h"
#include "platform/linux/window/x11_window.h"

// Which way the bands went, for the tests to see.
struct X11PaintCounts {
  unsigned long shmBands;
  unsigned long putBands;
};
extern X11PaintCounts g_x11PaintCounts;

// Makes the shared memory and has the server map it, when it can: MIT-SHM
// 1.2 on a connection to this machine takes it as a memory file, which is in
// no system table and goes with the last process that maps it. Made with the
// window rather than in the first paint, as each first touch of a page costs
// a fault. Released on our side only once the connection is lost.
void AttachSharedMemory(Display* display);
void ReleaseSharedMemory(void);

// Sends the picture to `target` at its origin, band after band. With
// `giveWay`, stops at a band's end when an X event or a key is waiting. 1
// once every band is sent, 0 when it stopped or the connection was lost.
int SendPicture(Display* display, const X11Window* window, Drawable target,
                const DibLayout* layout, const BYTE* bits, int giveWay);
