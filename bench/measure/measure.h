#pragma once

#include <cstdint>

#include "bench/limits/memory_limit.h"
#include "kernels/blend_bytes.h"
#include "platform/platform.h"

// kBenchDispatch is BlendBytes: whatever kernel the dispatcher picks for the
// size and thread count, on the threads itself.
enum BenchKind { kBenchKernel, kBenchRoofline, kBenchPeer, kBenchDispatch };

// One thing the bench times.
typedef struct BenchEntry {
  const char* name;    // "avx2-stream", "roofline", "libyuv", "dispatch"
  int kind;            // BenchKind
  BlendBytesFn blend;  // null for kBenchDispatch
  int inPlace;         // dst must hold src1 before each call (pixman)
  int colourOnly;      // compare three bytes of four
  int tolerance;       // largest difference from the byte loop that is correct
} BenchEntry;

// One entry at one size.
typedef struct BenchResult {
  int entry;  // index into the entries
  LONG width;
  LONG height;
  int threads;
  uint64_t ticksMedian;  // for kBlendRepeat blends
  uint64_t ticksMin;
  uint64_t ticksMax;
  double spread;         // median absolute deviation over the median
  double ticksPerByte;   // per result byte and blend
  double gbps;           // bytes read and written per second, 1e9 units
  double vsRoofline;     // roofline time over ours: 1 is the memory limit
  double vsBestPeer;     // best peer's time over ours; NAN without peers
  int checked;           // 0 for the roofline, which does not blend
  int maxDiff;           // largest difference from the byte loop
  int verified;          // maxDiff within the entry's tolerance
  int streamed;          // kBenchDispatch: it picked the streaming kernel
  const uint64_t* runs;  // ticks of every run, in the order they ran
  int runCount;
  // The size's port limit, the bare loop of two loads and one store timed
  // once a round by turns with the entries (SamplePortCeiling), in ticks
  // per result byte of one core: the median, fewest and most, and their
  // spread; 0 (spread NAN) where it was not sampled.
  double portTicksPerByte, portBest, portWorst, portSpread;
} BenchResult;

// The two source planes' content: copied from images, or synthetic when the
// pointers are null.
typedef struct BenchSource {
  const BYTE* pixels1;
  const BYTE* pixels2;
  LONG width;
  LONG height;
} BenchSource;

// How every size of a run is timed.
typedef struct MeasurePlan {
  int threads;
  int repeat;       // rounds, each one run of kBlendRepeat blends per entry
  double tscHz;     // the counter's rate
  int offset;       // every plane starts this many bytes past a 64-byte line
  int cold;         // 1: each run on a result plane never touched (--cold)
  int portByTurns;  // 1: the port limit sampled once a round at each size
} MeasurePlan;

// Called before each call or run at a size with how many of its blends are
// done and how many it has in all.
typedef void (*BenchProgressFn)(double done, double total);

// The blends each entry makes at a size: one to check its result, then
// repeat runs of kBlendRepeat.
double BlendsPerEntry(int repeat);

// Times every entry at one size: plan->repeat runs of kBlendRepeat calls
// between two counter reads each, the entries taking turns within each
// round, on planes of the bench's own (BenchPlanes); with memory, one run of
// the memory limit takes its turn after the entries in each round, and
// with plan->portByTurns one sample of the port limit. Fills
// results[0..count) and, entry by entry, the ticks of their runs into
// runTicks[0..count * repeat), which the results point into. Returns 1, or 0
// with a message when the planes cannot be had.
int MeasureSize(const BenchEntry* entries, int count, const BenchSource* source,
                const MeasurePlan* plan, BenchProgressFn progress,
                MemoryLimit* memory, BenchResult* results, uint64_t* runTicks);
