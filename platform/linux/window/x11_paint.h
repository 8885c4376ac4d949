// Painting, as the queue sees it.
#pragma once

#include "platform/linux/window/x11_window.h"

// 1 while the window shows a picture that the server keeps no copy of yet,
// and could: the queue then asks for a paint to make it, when idle.
int WantsPictureKept(const X11Window* window);
