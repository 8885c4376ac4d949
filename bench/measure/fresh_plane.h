#pragma once

#include <cstddef>
#include <cstdint>

// --cold: a result plane the process has never touched, for each run of
// 100 blends, as avgblend's first blend meets its fresh working area: its
// pages are mapped and zeroed by the system at their first write, inside
// the timed span. It comes straight from the system (mmap, VirtualAlloc)
// rather than from the heap, which hands back memory it had before.

// bytes of it, offset bytes past the start of a page as the bench's own
// result plane is. Sets *plane and returns the block for FreeFreshPlane, or
// null when there is no memory.
void* AllocFreshPlane(size_t bytes, int offset, uint8_t** plane);

// The block of a plane of bytes at offset, back to the system.
void FreeFreshPlane(void* block, size_t bytes, int offset);
