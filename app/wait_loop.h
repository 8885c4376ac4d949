#pragma once

#include "platform/platform.h"

// Dispatches the window's messages until the quit message arrives; a key in
// the console asks the window to go away. msg is main's, for the whole run.
void RunWaitLoop(HWND window, MSG* msg);
