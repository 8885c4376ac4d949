/*
 * Reserves and commits a plane's pages in one VirtualAlloc call, and releases them.
 */
#include <windows.h>

#include "bench/measure/fresh_plane.h"

void* AllocFreshPlane(size_t bytes, int offset, uint8_t** plane) {
  void* block = VirtualAlloc(NULL, bytes + (size_t)offset,
                             MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == NULL) return NULL;
  *plane = (uint8_t*)block + offset;
  return block;
}

void FreeFreshPlane(void* block, size_t, int) {
  // MEM_RELEASE demands size 0 and frees the whole reservation.
  if (block) VirtualFree(block, 0, MEM_RELEASE);
}
