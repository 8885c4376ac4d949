/*
 * Times the sizes in order with MeasureSize, which fills flat arrays laid out size by size, and
 * judges the results from the same layout. The work estimates go to the progress display before
 * the first size starts. A size that fails ends the sweep, but the display is still finished.
 */
#include "bench/measure/sweep.h"

#include <cstdio>

#include "bench/run/bench_options.h"
#include "bench/report/progress.h"
#include "bench/report/progress_work.h"

int MeasureSweep(const BenchEntry* entries, int count,
                 const BenchSource* sources, int sizeCount,
                 const MeasurePlan* plan, MemoryLimit* memory,
                 size_t cacheBytes, BenchResult* results, uint64_t* runTicks) {
  double work[kMaxBenchSizes] = {};
  for (int s = 0; s < sizeCount && s < kMaxBenchSizes; s++)
    work[s] = SizeWork((double)sources[s].width * sources[s].height * 4, count,
                       plan->repeat);
  StartProgress(work, sizeCount);
  int ok = 1;
  for (int s = 0; s < sizeCount && ok; s++) {
    char name[32];
    snprintf(name, sizeof name, "%dx%d", (int)sources[s].width,
             (int)sources[s].height);
    StartSizeProgress(s, name);
    // With 5 entries and 3 repeats, size 2 starts at result 10 and tick 30.
    size_t first = (size_t)s * count;
    // Both sources and the result count: 640x480 makes 3,686,400 bytes.
    double set = 3.0 * sources[s].width * sources[s].height * 4;
    ok = MeasureSize(entries, count, &sources[s], plan, UpdateSizeProgress,
                     set > cacheBytes ? memory : NULL, &results[first],
                     &runTicks[first * plan->repeat]);
  }
  FinishProgress();
  return ok;
}

int KernelsVerified(const BenchEntry* entries, int count,
                    const BenchResult* results, int sizeCount) {
  int ok = 1;
  for (int s = 0; s < sizeCount; s++)
    for (int e = 0; e < count; e++) {
      const BenchResult* r = &results[s * count + e];
      int ours =
          entries[e].kind == kBenchKernel || entries[e].kind == kBenchDispatch;
      // The roofline is never checked, so its verified stays 0; a peer's difference does not fail
      // the run either.
      if (!ours || r->verified) continue;
      fprintf(stderr,
              "avgblend-bench: %s differs from the byte loop at %dx%d (by up "
              "to %d)\n",
              entries[e].name, (int)r->width, (int)r->height, r->maxDiff);
      ok = 0;
    }
  return ok;
}
