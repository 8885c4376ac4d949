#include "bench/measure/measure.h"

#include "bench/limits/port_ceiling.h"
#include "bench/measure/bench_planes.h"
#include "bench/measure/run_stats.h"
#include "bench/measure/fresh_plane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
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
// Two calls ahead of them, untimed, leave the caches and the core as this
// entry's own calls leave them. After another entry's streaming stores the
// result plane is out of every cache: the first call fetches it back, and
// its stores still wait for their lines when it returns, so with that call
// alone ahead the run paid for them (an EPYC Zen 5 at 32x32: 62 to 68
// ticks a call instead of 57 to 61). The second call's stores find their
// lines.
// With --cold the run itself blends into timed, whose result plane is
// fresh, and the calls ahead of it into planes: the sources are as warm as
// avgblend's, just copied, and the result plane untouched.
static uint64_t TimeRun(const BenchEntry* entry, const PlaneSet* warm,
                        const PlaneSet* planes, size_t bytes, int threads) {
  RunOnce(entry, warm, bytes, threads);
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

static void Summarise(BenchResult* r) {
  std::vector<double> values(r->runs, r->runs + r->runCount);
  double median = MedianOf(values.data(), r->runCount);
  double spread = SpreadOf(values.data(), r->runCount);
  r->ticksMedian = (uint64_t)llround(median);
  r->ticksMin = *std::min_element(r->runs, r->runs + r->runCount);
  r->ticksMax = *std::max_element(r->runs, r->runs + r->runCount);
  r->spread = std::isnan(spread) ? 0 : spread;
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

// One size's planes, and the result every entry must give there.
typedef struct SizePlanes {
  PlaneSet planes;
  void* area;
  BYTE* want;
  size_t bytes;  // of each plane
} SizePlanes;

static void FreeSizePlanes(SizePlanes* p) {
  FreeBenchPlanes(p->area);
  free(p->want);
}

// The planes, their sources copied or made, and the byte loop's result.
static int PrepareSizePlanes(const BenchSource* source, int offset,
                             SizePlanes* p) {
  p->bytes = (size_t)source->width * (size_t)source->height * 4;
  p->area = AllocBenchPlanes(p->bytes, offset, &p->planes);
  p->want = (BYTE*)malloc(p->bytes ? p->bytes : 1);
  if (p->area == NULL || p->want == NULL) {
    fprintf(stderr, "avgblend-bench: no memory for %d x %d planes\n",
            (int)source->width, (int)source->height);
    FreeSizePlanes(p);
    return 0;
  }
  if (source->pixels1) {
    memcpy(p->planes.src1, source->pixels1, p->bytes);
    memcpy(p->planes.src2, source->pixels2, p->bytes);
  } else {
    FillSynthetic(p->planes.src1, p->bytes, 0x9E3779B97F4A7C15ull);
    FillSynthetic(p->planes.src2, p->bytes, 0xD1B54A32D192ED03ull);
  }
  PlaneSet reference = {p->want, p->planes.src1, p->planes.src2};
  BlendPlanes(&reference, source->width, source->height);
  return 1;
}

// A first call of each: it faults the pages in, warms the caches as the
// timed runs will find them, and gives the result to check.
static void CheckFirstCalls(const BenchEntry* entries, int count,
                            const BenchSource* source, int threads,
                            const SizePlanes* p, BenchProgressFn progress,
                            double blends, BenchResult* results) {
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
      memcpy(p->planes.dst, p->planes.src1, p->bytes);
    else
      memset(p->planes.dst, 0xFF, p->bytes);
    RunOnce(&entries[i], &p->planes, p->bytes, threads);
    r->checked = entries[i].kind != kBenchRoofline;
    r->streamed =
        entries[i].kind == kBenchDispatch && ChoosesStreaming(p->bytes);
    if (r->checked) {
      r->maxDiff = LargestDifference(p->planes.dst, p->want, p->bytes,
                                     entries[i].colourOnly);
      r->verified = r->maxDiff <= entries[i].tolerance;
    }
  }
}

// One timed run of entry i in round, into a fresh result plane with
// --cold, and its result checked. Returns 0 after a message when no fresh
// plane could be had.
static int TimeAndCheck(const BenchEntry* entries, int i, int round,
                        const BenchSource* source, const MeasurePlan* plan,
                        const SizePlanes* p, BenchResult* results,
                        uint64_t* runTicks) {
  PlaneSet timed = p->planes;
  void* fresh = NULL;
  if (plan->cold &&
      (fresh = AllocFreshPlane(p->bytes, plan->offset, &timed.dst)) == NULL) {
    fprintf(stderr, "avgblend-bench: no memory for a fresh %d x %d plane\n",
            (int)source->width, (int)source->height);
    return 0;
  }
  runTicks[i * plan->repeat + round] =
      TimeRun(&entries[i], &p->planes, &timed, p->bytes, plan->threads);
  // The timed calls must give the result too: a kernel or a driver that
  // went wrong only once warm shows here. An entry that blends in place has
  // blended its result many times over by now.
  BenchResult* r = &results[i];
  if (r->checked && !entries[i].inPlace) {
    int d =
        LargestDifference(timed.dst, p->want, p->bytes, entries[i].colourOnly);
    if (d > r->maxDiff) r->maxDiff = d;
    r->verified = r->maxDiff <= entries[i].tolerance;
  }
  FreeFreshPlane(fresh, p->bytes, plan->offset);
  return 1;
}

// A round's turns: every entry once, in an order shuffled afresh each round
// and each run. An entry's place moves its figure, by a few percent in the
// caches of an EPYC VM and by up to a quarter beyond them, so no entry may
// keep the same places.
static void ShuffleTurns(uint32_t* state, int count, int* order) {
  for (int i = 0; i < count; i++) order[i] = i;
  for (int i = count - 1; i > 0; i--) {
    *state = *state * 1103515245u + 12345u;
    std::swap(order[i], order[(*state >> 8) % (uint32_t)(i + 1)]);
  }
}

int MeasureSize(const BenchEntry* entries, int count, const BenchSource* source,
                const MeasurePlan* plan, BenchProgressFn progress,
                MemoryLimit* memory, BenchResult* results, uint64_t* runTicks) {
  int threads = plan->threads, repeat = plan->repeat;
  SizePlanes p;
  if (!PrepareSizePlanes(source, plan->offset, &p)) return 0;
  double blends = count * BlendsPerEntry(repeat);
  uint64_t warmStart = ReadCycleCounter();
  CheckFirstCalls(entries, count, source, threads, &p, progress, blends,
                  results);
  // A core that has not run vector code for a while runs it at well under
  // full speed for the first milliseconds (an EPYC VM: 2.7 core cycles per
  // pair of 32-byte loads against 1.05), which is all of a small size's
  // runs. So the entries take turns untimed until kWarmSeconds have passed.
  uint64_t warmTicks = (uint64_t)(kWarmSeconds * plan->tscHz);
  while (CounterDistance(warmStart, ReadCycleCounter()) < warmTicks)
    for (int i = 0; i < count; i++)
      RunOnce(&entries[i], &p.planes, p.bytes, threads);

  // Rounds of one run per entry, so slow drift (clock, neighbours) touches
  // every entry alike and the ratios compare runs made side by side.
  int ok = 1;
  std::vector<double> port;
  std::vector<int> order(count);
  uint32_t shuffle = (uint32_t)ReadCycleCounter();
  for (int round = 0; round < repeat && ok; round++) {
    ShuffleTurns(&shuffle, count, order.data());
    for (int turn = 0; turn < count && ok; turn++) {
      if (progress)
        progress(count + (double)(round * count + turn) * (int)kBlendRepeat,
                 blends);
      ok = TimeAndCheck(entries, order[turn], round, source, plan, &p, results,
                        runTicks);
    }
    if (ok && memory && !RunMemoryLimit(memory)) memory = NULL;
    double sample = plan->portByTurns ? SamplePortCeiling() : 0;
    if (sample > 0) port.push_back(sample);
  }
  if (ok) {
    double bytesPerRun = (double)p.bytes * (double)kBlendRepeat;
    int n = (int)port.size();
    double portMedian = MedianOf(port.data(), n);
    double portSpread = SpreadOf(port.data(), n);
    double portBest = n ? *std::min_element(port.begin(), port.end()) : 0;
    double portWorst = n ? *std::max_element(port.begin(), port.end()) : 0;
    for (int i = 0; i < count; i++) {
      BenchResult* r = &results[i];
      r->runs = &runTicks[i * repeat];
      r->runCount = repeat;
      Summarise(r);
      double seconds = (double)r->ticksMedian / plan->tscHz;
      r->ticksPerByte =
          bytesPerRun > 0 ? (double)r->ticksMedian / bytesPerRun : 0;
      r->gbps = seconds > 0 ? 3 * bytesPerRun / seconds / 1e9 : 0;
      r->portTicksPerByte = portMedian;
      r->portBest = portBest;
      r->portWorst = portWorst;
      r->portSpread = portSpread;
    }
    CompareWithinSize(entries, count, results);
  }
  FreeSizePlanes(&p);
  return ok;
}
