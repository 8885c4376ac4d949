#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"

// Runs kernel over the planes on threads threads (the calling thread one of
// them) and returns when all is done. The planes are cut into a band a
// thread and each band into chunks; a thread runs its own band's chunks and
// then takes those of other bands not yet taken, so threads that run at
// unequal speeds finish together. Every byte is written by one call, and
// chunk boundaries fall on 64-byte boundaries of dst, so no two threads
// write the same cache line. A job too small to pay for handing it out runs
// on fewer threads: below 256 KiB on the caller alone, above it on at most
// one thread per 32 KiB.
// The job size below which BlendBytesThreaded runs on the caller alone.
extern const size_t kThreadedAloneBelow;

// How many threads BlendBytesThreaded runs a job of bytes on when asked for
// threads.
int ThreadedBands(size_t bytes, int threads);

void BlendBytesThreaded(BlendBytesFn kernel, uint8_t* dst, const uint8_t* src1,
                        const uint8_t* src2, size_t bytes, int threads);

// Binds the calling thread to cpus[0] and worker k to cpus[k], for k below
// count (at most the threads a job can have): the workers a blend on count
// threads needs are started now for it. Returns 1, or 0 when the system
// refused to bind one. A worker started later, for more threads than
// count, takes the CPU of the thread that starts it, as any new thread does.
int PinThreadedCrew(const int* cpus, int count);
