#include "bench/measure/measure.h"

#include "bench/measure/bench_planes.h"
#include "bench/measure/fresh_plane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blend/blend_planes.h"
#include "blend/cycle_counter.h"
#include "blend/timed_blend.h"
#include "kernels/blend_dispatch.h"
#include "kernels/blend_threaded.h"

// xorshift64*: every byte value in every position, and nothing regular for a
// kernel or the memory system to profit from.
static void FillSynthetic(BYTE* plane, size_t bytes, uint64_t seed) {
  uint64_t x = seed;
  for (size_t i = 0; i < bytes; i++) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    plane[i] = (BYTE)((x * 0x2545F4914F6CDD1Dull) >> 56);
  }
}

static const double kWarmSeconds = 0.02;

static void RunOnce(const BenchEntry* entry, const PlaneSet* planes,
                    size_t bytes, int threads) {
  if (entry->kind == kBenchDispatch)
    BlendBytes(planes->dst, planes->src1, planes->src2, bytes, threads);
  else if (threads > 1)
    BlendBytesThreaded(entry->blend, planes->dst, planes->src1, planes->src2,
                       bytes, threads);
  else
    entry->blend(planes->dst, planes->src1, planes->src2, bytes);
}

// As avgblend times it: kBlendRepeat calls between two plain counter reads.
// One call ahead of them, untimed, leaves the caches as this entry's own
// calls leave them: after another entry's streaming stores the result plane
// is out of every cache, and fetching it back cost a quarter of a run at
// 32x32.
// With --cold the run itself blends into timed, whose result plane is
// fresh, and the call ahead of it into planes: the sources are as warm as
// avgblend's, just copied, and the result plane untouched.
static uint64_t TimeRun(const BenchEntry* entry, const PlaneSet* warm,
                        const PlaneSet* planes, size_t bytes, int threads) {
  RunOnce(entry, warm, bytes, threads);
  if (entry->inPlace) memcpy(planes->dst, planes->src1, bytes);
  uint64_t t0 = ReadCycleCounter();
  for (int i = 0; i < kBlendRepeat; i++) RunOnce(entry, planes, bytes, threads);
  uint64_t t1 = ReadCycleCounter();
  return CounterDistance(t0, t1);
}

static int LargestDifference(const BYTE* got, const BYTE* want, size_t bytes,
                             int colourOnly) {
  int largest = 0;
  for (size_t i = 0; i < bytes; i++) {
    if (colourOnly && i % 4 == 3) continue;
    int d = abs((int)got[i] - (int)want[i]);
    if (d > largest) largest = d;
  }
  return largest;
}

static double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static void Summarise(BenchResult* r) {
  std::vector<double> values(r->runs, r->runs + r->runCount);
  double median = Median(values);
  std::vector<double> deviations;
  for (double v : values) deviations.push_back(std::fabs(v - median));
  r->ticksMedian = (uint64_t)llround(median);
  r->ticksMin = *std::min_element(r->runs, r->runs + r->runCount);
  r->ticksMax = *std::max_element(r->runs, r->runs + r->runCount);
  r->spread = median > 0 ? Median(deviations) / median : 0;
}

// The ratios against the fastest roofline and the fastest peer at this size.
static void CompareWithinSize(const BenchEntry* entries, int count,
                              BenchResult* results) {
  double roofline = INFINITY, peer = INFINITY;
  for (int i = 0; i < count; i++) {
    double t = (double)results[i].ticksMedian;
    if (entries[i].kind == kBenchRoofline) roofline = std::min(roofline, t);
    if (entries[i].kind == kBenchPeer) peer = std::min(peer, t);
  }
  for (int i = 0; i < count; i++) {
    double t = std::max((double)results[i].ticksMedian, 1.0);
    results[i].vsRoofline = roofline < INFINITY ? roofline / t : NAN;
    results[i].vsBestPeer = peer < INFINITY ? peer / t : NAN;
  }
}

double BlendsPerEntry(int repeat) {
  return 1 + (double)repeat * (int)kBlendRepeat;
}

int MeasureSize(const BenchEntry* entries, int count, const BenchSource* source,
                const MeasurePlan* plan, BenchProgressFn progress,
                MemoryLimit* memory, BenchResult* results, uint64_t* runTicks) {
  int threads = plan->threads, repeat = plan->repeat;
  double tscHz = plan->tscHz;
  size_t plane = (size_t)source->width * (size_t)source->height * 4;
  PlaneSet planes;
  void* area = AllocBenchPlanes(plane, plan->offset, &planes);
  BYTE* want = (BYTE*)malloc(plane ? plane : 1);
  if (area == NULL || want == NULL) {
    fprintf(stderr, "avgblend-bench: no memory for %d x %d planes\n",
            (int)source->width, (int)source->height);
    FreeBenchPlanes(area);
    free(want);
    return 0;
  }
  if (source->pixels1) {
    memcpy(planes.src1, source->pixels1, plane);
    memcpy(planes.src2, source->pixels2, plane);
  } else {
    FillSynthetic(planes.src1, plane, 0x9E3779B97F4A7C15ull);
    FillSynthetic(planes.src2, plane, 0xD1B54A32D192ED03ull);
  }
  PlaneSet reference = {want, planes.src1, planes.src2};
  BlendPlanes(&reference, source->width, source->height);

  double blends = count * BlendsPerEntry(repeat);
  uint64_t warmStart = ReadCycleCounter();
  // A first call of each: it faults the pages in, warms the caches as the
  // timed runs will find them, and gives the result to check.
  for (int i = 0; i < count; i++) {
    if (progress) progress(i, blends);
    BenchResult* r = &results[i];
    memset(r, 0, sizeof *r);
    r->entry = i;
    r->width = source->width;
    r->height = source->height;
    r->threads = threads;
    // The byte loop never gives 255, so a byte one of our kernels leaves
    // unwritten shows as a difference.
    if (entries[i].inPlace)
      memcpy(planes.dst, planes.src1, plane);
    else
      memset(planes.dst, 0xFF, plane);
    RunOnce(&entries[i], &planes, plane, threads);
    r->checked = entries[i].kind != kBenchRoofline;
    r->streamed = entries[i].kind == kBenchDispatch && ChoosesStreaming(plane);
    r->pickedLevel = ChooseBlendLevel(plane);
    if (r->checked) {
      r->maxDiff =
          LargestDifference(planes.dst, want, plane, entries[i].colourOnly);
      r->verified = r->maxDiff <= entries[i].tolerance;
    }
  }

  // A core that has not run vector code for a while runs it at well under
  // full speed for the first milliseconds (an EPYC VM: 2.7 core cycles per
  // pair of 32-byte loads against 1.05), which is all of a small size's
  // runs. So the entries take turns untimed until kWarmSeconds have passed.
  uint64_t warmTicks = (uint64_t)(kWarmSeconds * tscHz);
  while (CounterDistance(warmStart, ReadCycleCounter()) < warmTicks)
    for (int i = 0; i < count; i++)
      RunOnce(&entries[i], &planes, plane, threads);

  // Rounds of one run per entry, so slow drift (clock, neighbours) touches
  // every entry alike and the ratios compare runs made side by side.
  int ok = 1;
  for (int round = 0; round < repeat && ok; round++) {
    for (int i = 0; i < count; i++) {
      if (progress)
        progress(count + (double)(round * count + i) * (int)kBlendRepeat,
                 blends);
      PlaneSet timed = planes;
      void* fresh = NULL;
      if (plan->cold &&
          (fresh = AllocFreshPlane(plane, plan->offset, &timed.dst)) == NULL) {
        fprintf(stderr, "avgblend-bench: no memory for a fresh %d x %d plane\n",
                (int)source->width, (int)source->height);
        ok = 0;
        break;
      }
      runTicks[i * repeat + round] =
          TimeRun(&entries[i], &planes, &timed, plane, threads);
      // The timed calls must give the result too: a kernel or a driver
      // that went wrong only once warm shows here. An entry that blends in
      // place has blended its result many times over by now.
      BenchResult* r = &results[i];
      if (r->checked && !entries[i].inPlace) {
        int d =
            LargestDifference(timed.dst, want, plane, entries[i].colourOnly);
        if (d > r->maxDiff) r->maxDiff = d;
        r->verified = r->maxDiff <= entries[i].tolerance;
      }
      FreeFreshPlane(fresh, plane, plan->offset);
    }
    if (memory && !RunMemoryLimit(memory)) memory = NULL;
  }

  if (!ok) {
    FreeBenchPlanes(area);
    free(want);
    return 0;
  }
  double bytesPerRun = (double)plane * (double)kBlendRepeat;
  for (int i = 0; i < count; i++) {
    BenchResult* r = &results[i];
    r->runs = &runTicks[i * repeat];
    r->runCount = repeat;
    Summarise(r);
    double seconds = (double)r->ticksMedian / tscHz;
    r->ticksPerByte =
        bytesPerRun > 0 ? (double)r->ticksMedian / bytesPerRun : 0;
    r->gbps = seconds > 0 ? 3 * bytesPerRun / seconds / 1e9 : 0;
  }
  CompareWithinSize(entries, count, results);
  FreeBenchPlanes(area);
  free(want);
  return 1;
}
