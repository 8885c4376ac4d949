#pragma once

#include <cstdint>

#include "bench/measure/measure.h"

// Times count entries at each of sizeCount sizes with MeasureSize, showing
// the progress, and with memory (or null) its runs at each size whose
// working set is larger than cacheBytes: results and runTicks hold size
// after size, sizeCount * count results and plan->repeat runs of each.
// Returns 1, or 0 when a size could not be measured.
int MeasureSweep(const BenchEntry* entries, int count,
                 const BenchSource* sources, int sizeCount,
                 const MeasurePlan* plan, MemoryLimit* memory,
                 size_t cacheBytes, BenchResult* results, uint64_t* runTicks);

// Names each of our kernels (and the dispatcher's pick) whose result
// differed from the byte loop's, one line each. Returns 1 when none did.
int KernelsVerified(const BenchEntry* entries, int count,
                    const BenchResult* results, int sizeCount);
