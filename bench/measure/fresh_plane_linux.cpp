/*
 * Gets a plane's pages from an anonymous private mapping and unmaps them.
 */
#include <sys/mman.h>

#include "bench/measure/fresh_plane.h"

void* AllocFreshPlane(size_t bytes, int offset, uint8_t** plane) {
  void* block = mmap(NULL, bytes + (size_t)offset, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return NULL;
  *plane = (uint8_t*)block + offset;
  return block;
}

void FreeFreshPlane(void* block, size_t bytes, int offset) {
  // munmap needs the mapped length again, offset included.
  if (block) munmap(block, bytes + (size_t)offset);
}
