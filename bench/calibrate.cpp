/*
 * Measures one kernel with ordinary and with streaming stores over a range of working sets and
 * prints where streaming starts to win, beside the point where the dispatcher switches. The sizes
 * are made first, then swept with both kernels, and the table is printed only if the sweep
 * succeeds and the kernels verify. Results lie in pairs, the ordinary one of size s at 2 * s and
 * the streaming one at 2 * s + 1, and the code that reads them relies on that order.
 */
#include "bench/calibrate.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/host_info.h"
#include "bench/report.h"
#include "bench/sweep.h"
#include "kernels/blend_dispatch.h"

static const int kRowBytes = 4096;
static const int kStepsPerOctave = 3;

// Working sets 2^(1/3) apart from 1 MiB to four times the largest cache, as
// rows of 1024 pixels.
static int CalibrationSizes(BenchSize* sizes) {
  double largest = 4.0 * (double)g_blendCaches[2].bytes;
  // With a small or unknown last cache the range still reaches 8 MiB, so there is always a size to
  // report.
  if (largest < (8 << 20)) largest = 8 << 20;
  int count = 0;
  // The factor 1.001 keeps the last size when repeated multiplication rounds it slightly above the
  // limit. From 1 to 8 MiB makes three octaves of three steps, so 10 sizes if the array has room.
  for (double set = 1 << 20; set <= largest * 1.001 && count < kMaxBenchSizes;
       set *= std::pow(2.0, 1.0 / kStepsPerOctave)) {
    sizes[count].width = kRowBytes / 4;
    // A working set is three buffers, two sources and a result, so 1 MiB over 3 * 4096 bytes is
    // 85.3 and gives 86 rows.
    sizes[count].height = (LONG)std::ceil(set / (3.0 * kRowBytes));
    count++;
  }
  return count;
}

// The first size from which streaming is faster at every size after it too;
// -1 when it never is.
static int Crossover(const std::vector<BenchResult>& results, int count) {
  int from = -1;
  // Walks down from the largest size and stops at the first where streaming is no faster; a tie
  // counts as no faster. If it wins at sizes 0, 2 and 3 but not at 1, the answer is 2, as the lone
  // win at 0 does not last.
  for (int s = count - 1; s >= 0; s--) {
    if (results[2 * s + 1].ticksMedian >= results[2 * s].ticksMedian) break;
    from = s;
  }
  return from;
}

static void PrintCalibration(const BenchOptions* options, const BlendIsa* isa,
                             const std::vector<BenchResult>& results,
                             int count) {
  int threads = options->threads;
  printf(
      "%s on %d thread%s, ordinary against streaming stores: median ticks "
      "per result\nbyte of %d run%s of 100 blends.\n\n",
      isa->name, threads, threads == 1 ? "" : "s", options->repeat,
      options->repeat == 1 ? "" : "s");
  printf("%11s %10s %10s %10s %10s\n", "working set", "a thread", "ordinary",
         "streaming", "ratio");
  for (int s = 0; s < count; s++) {
    const BenchResult* plain = &results[2 * s];
    const BenchResult* stream = &results[2 * s + 1];
    char set[16], share[16];
    FormatBytes(WorkingSetBytes(plain), set, sizeof set);
    FormatBytes(WorkingSetBytes(plain) / threads, share, sizeof share);
    printf("%11s %10s %10.4f %10.4f %10.2f\n", set, share, plain->ticksPerByte,
           stream->ticksPerByte, stream->ticksPerByte / plain->ticksPerByte);
  }
  char text[16], all[16], cache[16], l2[16], l3[16];
  int from = Crossover(results, count);
  if (from < 0) {
    FormatBytes(WorkingSetBytes(&results[2 * (count - 1)]), all, sizeof all);
    printf("\nStreaming wins at no working set up to %s here.\n", all);
  } else {
    double set = WorkingSetBytes(&results[2 * from]);
    FormatBytes(set / threads, text, sizeof text);
    FormatBytes(set, all, sizeof all);
    printf("\nStreaming wins from %s a thread on (%s in all).\n", text, all);
  }
  // The threshold is for all threads together, so it is divided by their number for the figure a
  // thread.
  size_t above = StreamThreshold(threads);
  size_t perThread = CachePerThread(g_blendCaches, threads);
  FormatBytes((double)above / threads, text, sizeof text);
  FormatBytes((double)above, all, sizeof all);
  FormatBytes((double)perThread, cache, sizeof cache);
  FormatBytes((double)g_blendCaches[1].bytes, l2, sizeof l2);
  FormatBytes((double)g_blendCaches[2].bytes, l3, sizeof l3);
  printf(
      "The dispatcher streams above %s a thread (%s in all): %.2f of the "
      "%s\nof cache a thread can use (%s of L2 and its share of %s of L3 "
      "shared by %d).\n",
      text, all, kStreamShareOfCache, cache, l2, l3, g_blendCaches[2].sharedBy);
}

int RunCalibration(const BenchOptions* options) {
  const BlendIsa* isa = &g_blendIsas[g_blendIsaLevel];
  if (isa->blendStream == nullptr) {
    fprintf(stderr, "avgblend-bench: --calibrate: %s has no streaming kernel\n",
            isa->name);
    return 0;
  }
  BenchEntry entries[2] = {};
  entries[0].name = isa->name;
  entries[0].blend = isa->blend;
  entries[1].name = "stream";
  entries[1].blend = isa->blendStream;
  BenchSize sizes[kMaxBenchSizes];
  int count = CalibrationSizes(sizes);
  BenchSource sources[kMaxBenchSizes] = {};
  for (int s = 0; s < count; s++) {
    sources[s].width = sizes[s].width;
    sources[s].height = sizes[s].height;
  }
  double tscHz = CalibrateTscHz();
  std::vector<BenchResult> results(2 * count);
  // One slot for each run of each kernel at each size: 2 kernels, 10 sizes and 5 repeats need 100.
  std::vector<uint64_t> runTicks(2 * count * options->repeat);
  if (!MeasureSweep(entries, 2, sources, count, options->threads,
                    options->repeat, tscHz, results.data(), runTicks.data()) ||
      !KernelsVerified(entries, 2, results.data(), count))
    return 0;
  PrintCalibration(options, isa, results, count);
  return 1;
}
