#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/blend_bytes.h"

// The machine's own limit for two reads and one write a byte beyond the
// caches: the calling thread and threads - 1 of our own (not the threaded
// driver's), each running loop, which must store past the caches, over pieces
// of three arrays far larger than any cache the host may lend. A run streams
// every piece once, the threads taking the next piece not yet taken, all from
// one start: no byte is read twice inside a run, and a run's time is until
// the last piece is done. The bench takes several runs by turns with the
// kernels and keeps each.
enum { kMaxMemoryLimitRuns = 1024 };

typedef struct MemoryLimit {
  BlendBytesFn loop;
  int threads;
  const int* cpus;  // with --pin, thread t's CPU; null to leave it free
  size_t wanted;    // bytes of each array asked for
  uint8_t* block;   // the three arrays, null until the first run
  size_t array;     // bytes of each, as had
  double ticksPerByte[kMaxMemoryLimitRuns];  // per result byte, each run
  int runs;
} MemoryLimit;

// Arrays of this many bytes each, three in all, unless asked otherwise:
// 3 GiB, far beyond the caches of any host a VM's CPUs may be spread over,
// or less where that would be more than a quarter of the memory; a 32-bit
// process has 384 MiB.
size_t DefaultMemoryLimitArray(void);

// Ready to run loop on threads threads over arrays of array bytes;
// allocates nothing yet.
void StartMemoryLimit(MemoryLimit* limit, BlendBytesFn loop, int threads,
                      size_t array);

// One run, kept. The first run allocates and fills the arrays (halving
// them while they cannot be had, down to 16 MiB). Returns 1, or 0 when
// there was no memory for them or not every thread could be started.
int RunMemoryLimit(MemoryLimit* limit);

// The median, the fewest and the most ticks per result byte of the runs so
// far; 0 before the first.
double MemoryLimitMedian(const MemoryLimit* limit);
double MemoryLimitBest(const MemoryLimit* limit);
double MemoryLimitWorst(const MemoryLimit* limit);

// The runs' median absolute deviation over their median, as the entries'
// spread; NAN before the first run.
double MemoryLimitSpread(const MemoryLimit* limit);

// Frees the arrays.
void FinishMemoryLimit(MemoryLimit* limit);
