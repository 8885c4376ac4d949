#pragma once

#include <cstddef>

#include "blend/plane_set.h"

// The working area the blend runs in: one 16-byte-aligned block of three
// planes of plane bytes each, back to back, dst at offset 0, src1 at plane
// and src2 at 2 * plane. Returns the block (released with _aligned_free)
// with planes pointing into it, or null when it cannot be had.
BYTE* AllocWorkingArea(size_t plane, PlaneSet* planes);
