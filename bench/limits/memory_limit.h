#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"
#include "platform/platform.h"

// The machine's own limit for two reads and one write a byte beyond the
// caches: threads threads of our own (not the threaded driver's), each
// running loop, which must store past the caches, over its part of three
// arrays far larger than any cache, for a window of about 20 ms. A run is
// one window; the bench takes several by turns with the kernels and keeps
// the best.
typedef struct MemoryLimit {
  BlendBytesFn loop;
  int threads;
  BYTE* block;              // the three arrays, null until the first run
  size_t array;             // bytes of each
  double bestTicksPerByte;  // per result byte, 0 until a run succeeded
  int runs;
} MemoryLimit;

// Arrays of at most this many bytes each, three in all: 384 MiB, which a
// 32-bit process can still have.
enum { kMemoryLimitArray = 128 << 20 };

// Ready to run loop on threads threads; allocates nothing yet.
void StartMemoryLimit(MemoryLimit* limit, BlendBytesFn loop, int threads);

// One window, its result kept when it beats the best so far. The first run
// allocates and fills the arrays (halving them while they cannot be had).
// Returns 1, or 0 when there was no memory for them.
int RunMemoryLimit(MemoryLimit* limit);

// Frees the arrays.
void FinishMemoryLimit(MemoryLimit* limit);
