#pragma once

#include "blend/plane_set.h"

// How many times the kernel runs between the two counter reads.
enum { kBlendRepeat = 100 };

// Copies both images' pixels into a fresh 16-byte-aligned working area of
// three planes, times kBlendRepeat kernel calls, prints the "counter=" line
// and writes the result back over pixels1. The area is handed to the caller
// through *area (released with _aligned_free). Returns 1, or 0 with a message
// when the area cannot be had.
int RunTimedBlend(BYTE* pixels1, const BYTE* pixels2, LONG width, LONG height,
                  PlaneSet* planes, BYTE** area);
