#pragma once

#include <cstddef>

#include "blend/blend_planes.h"

// The three planes the kernels are timed on, in one block of the bench's
// own: each starts offset bytes past a 64-byte line (offset 0 to 63), dst
// at the start of a page, src1 and src2 one and two lines further into
// theirs. Returns the block to free with FreeBenchPlanes, or null when
// there is no memory for it.
void* AllocBenchPlanes(size_t plane, int offset, PlaneSet* planes);
void FreeBenchPlanes(void* block);
