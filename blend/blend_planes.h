#pragma once

#include "blend/plane_set.h"

// Averages src1 and src2 into dst byte by byte, each byte a/2 + b/2 rounded
// down per half. The planes hold height rows of width * 4 bytes, back to back.
void BlendPlanes(const PlaneSet* planes, LONG width, LONG height);
