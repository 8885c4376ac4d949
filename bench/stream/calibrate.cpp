#include "bench/stream/calibrate.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/host/host_info.h"
#include "bench/report/report.h"
#include "bench/stream/stream_rule.h"
#include "bench/stream/stream_rule_file.h"
#include "bench/measure/sweep.h"
#include "kernels/blend_dispatch.h"
#include "kernels/cpu_features.h"

static const int kRowBytes = 4096;
static const int kStepsPerOctave = 3;
static const double kLargestSweep = 1 << 30;

// Both kernels at every size of one sweep, size after size.
typedef struct CalibrationSweep {
  int threads;
  int count;
  std::vector<BenchResult> results;
} CalibrationSweep;

// Working sets 2^(1/3) apart from 1 MiB to largest, as rows of 1024 pixels.
static int CalibrationSizes(double largest, BenchSize* sizes) {
  int count = 0;
  for (double set = 1 << 20; set <= largest * 1.001 && count < kMaxBenchSizes;
       set *= std::pow(2.0, 1.0 / kStepsPerOctave)) {
    sizes[count].width = kRowBytes / 4;
    sizes[count].height = (LONG)std::ceil(set / (3.0 * kRowBytes));
    count++;
  }
  return count;
}

// The size from which streaming, and below which the ordinary stores, lose
// least over the sweep, adding up how much slower than the faster kernel
// each size runs: near the crossover the two are within a few percent and
// one noisy size would otherwise move it by an octave. -1 when never
// streaming loses least.
static int Crossover(const CalibrationSweep* sweep) {
  double least = INFINITY;
  int from = -1;
  for (int t = sweep->count; t >= 0; t--) {
    double loss = 0;
    for (int s = 0; s < sweep->count; s++) {
      double plain = (double)sweep->results[2 * s].ticksMedian;
      double stream = (double)sweep->results[2 * s + 1].ticksMedian;
      double fastest = std::fmax(std::fmin(plain, stream), 1.0);
      loss += (s < t ? plain : stream) / fastest - 1;
    }
    if (loss < least) {
      least = loss;
      from = t < sweep->count ? t : -1;
    }
  }
  return from;
}

// The crossover at from as a thread's share of the working set; 0 when there
// is none.
static size_t CrossoverPerThread(const CalibrationSweep* sweep, int from) {
  if (from < 0) return 0;
  return (size_t)(WorkingSetBytes(&sweep->results[2 * from]) / sweep->threads);
}

static int Sweep(const BenchEntry* entries, int threads, int repeat,
                 double largest, double tscHz, CalibrationSweep* sweep) {
  BenchSize sizes[kMaxBenchSizes];
  int count = CalibrationSizes(largest, sizes);
  BenchSource sources[kMaxBenchSizes] = {};
  for (int s = 0; s < count; s++) {
    sources[s].width = sizes[s].width;
    sources[s].height = sizes[s].height;
  }
  sweep->threads = threads;
  sweep->count = count;
  sweep->results.resize(2 * count);
  // Each run's ticks, which the results point into while they are measured.
  std::vector<uint64_t> runTicks(2 * count * repeat);
  MeasurePlan plan = {threads, repeat, tscHz, 0};
  return MeasureSweep(entries, 2, sources, count, &plan, NULL, 0,
                      sweep->results.data(), runTicks.data()) &&
         KernelsVerified(entries, 2, sweep->results.data(), count);
}

static void PrintSweep(const BlendIsa* isa, int repeat,
                       const CalibrationSweep* sweep) {
  int threads = sweep->threads;
  printf(
      "%s on %d thread%s, ordinary against streaming stores: median ticks "
      "per result\nbyte of %d run%s of %d blends.\n\n",
      isa->name, threads, threads == 1 ? "" : "s", repeat,
      repeat == 1 ? "" : "s", (int)kBlendRepeat);
  printf("%11s %10s %10s %10s %10s\n", "working set", "a thread", "ordinary",
         "streaming", "ratio");
  for (int s = 0; s < sweep->count; s++) {
    const BenchResult* plain = &sweep->results[2 * s];
    const BenchResult* stream = &sweep->results[2 * s + 1];
    char set[16], share[16];
    FormatBytes(WorkingSetBytes(plain), set, sizeof set);
    FormatBytes(WorkingSetBytes(plain) / threads, share, sizeof share);
    printf("%11s %10s %10.4f %10.4f %10.2f\n", set, share, plain->ticksPerByte,
           stream->ticksPerByte, stream->ticksPerByte / plain->ticksPerByte);
  }
}

// Where streaming starts to win: from, as Crossover found it.
static void PrintCrossover(const CalibrationSweep* sweep, int from) {
  char text[16], all[16];
  if (from < 0) {
    FormatBytes(WorkingSetBytes(&sweep->results[2 * (sweep->count - 1)]), all,
                sizeof all);
    printf("\nStreaming wins at no working set up to %s here.\n", all);
  } else {
    double set = WorkingSetBytes(&sweep->results[2 * from]);
    FormatBytes(set / sweep->threads, text, sizeof text);
    FormatBytes(set, all, sizeof all);
    printf("\nStreaming wins from %s a thread on (%s in all).\n", text, all);
  }
}

// Where the dispatcher streams at threads threads under rule.
static void PrintThreshold(const char* lead, const CacheLevel caches[],
                           const StreamRule* rule, int threads) {
  size_t above = StreamThresholdFor(caches, rule, threads);
  size_t perThread = RuleCachePerThread(caches, rule, threads);
  char text[16], all[16], cache[16], l2[16], l3[16];
  FormatBytes((double)above / threads, text, sizeof text);
  FormatBytes((double)above, all, sizeof all);
  FormatBytes((double)perThread, cache, sizeof cache);
  FormatBytes((double)caches[1].bytes, l2, sizeof l2);
  FormatBytes((double)caches[2].bytes, l3, sizeof l3);
  int sharing = RuleL3SharedBy(caches, rule);
  printf(
      "%s above %s a thread (%s in all): %.3g of the %s\nof cache a thread "
      "can use (%s of L2 and its share of %s of L3 shared by %d).\n",
      lead, text, all, rule->shareOfCache, cache, l2, l3, sharing);
}

int RunCalibration(const BenchOptions* options) {
  BlendChoice choice = DescribeBlendChoice(options->threads);
  const CacheLevel* caches = choice.caches;
  const BlendIsa* isa = g_blendIsas[choice.level];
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
  double tscHz = CounterHz();
  int threads = options->threads;

  // Past four times the L3, and with threads past twice the working set at
  // which the standard rule would stream were the L3 shared by none.
  StreamRule unshared = {kStreamShareOfCache, 1};
  double largest = 4.0 * (double)caches[2].bytes;
  double apart = 2.0 * (double)StreamThresholdFor(caches, &unshared, threads);
  if (threads > 1 && apart > largest) largest = std::fmin(apart, kLargestSweep);
  if (largest < (8 << 20)) largest = 8 << 20;
  CalibrationSweep sweep;
  if (!Sweep(entries, threads, options->repeat, largest, tscHz, &sweep))
    return 0;

  PrintSweep(isa, options->repeat, &sweep);
  int crossover = Crossover(&sweep);
  PrintCrossover(&sweep, crossover);
  StreamRule standard = {kStreamShareOfCache, 0};
  PrintThreshold("By the CPU's caches the dispatcher streams", caches,
                 &standard, threads);

  size_t from = CrossoverPerThread(&sweep, crossover);
  StreamRule measured = MeasuredStreamRule(caches, from, threads);
  printf("\nMeasured here:\n");
  PrintThreshold("By it the dispatcher would stream", caches, &measured,
                 threads);
  if (threads == 1)
    printf(
        "(The L3's sharing stays as the CPU describes it; --threads N "
        "measures it.)\n");
  else
    printf(
        "(The share stays %.3g, which --threads 1 measures; the L3's sharing "
        "is\nmeasured%s.)\n",
        kStreamShareOfCache,
        from == 0 ? ": streaming never won, so shared by none" : "");
  if (options->savePath == NULL) {
    printf(
        "--save FILE keeps this rule; --calibration FILE dispatches by "
        "it.\n");
    return 1;
  }
  char cpu[64], date[24], comment[96];
  ReadCpuBrand(cpu, sizeof cpu);
  FormatUtcNow(date, sizeof date);
  snprintf(comment, sizeof comment,
           "avgblend-bench --calibrate --threads %d, %s", threads, date);
  if (!SaveStreamRule(options->savePath, &measured, cpu, comment)) return 0;
  printf("Kept in %s: --calibration %s dispatches by it.\n", options->savePath,
         options->savePath);
  return 1;
}
