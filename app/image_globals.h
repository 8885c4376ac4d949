#pragma once

#include "platform/platform.h"

// The two loaded payloads and where each one's pixels start. main owns them;
// the window procedure reads the first image's pair while it paints.
extern BYTE* g_image1;
extern BYTE* g_image2;
extern BYTE* g_pixels1;
extern BYTE* g_pixels2;
