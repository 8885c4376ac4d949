/*
 * Runs the benchmark from command line to exit code, with one BenchRun record passed through the
 * stages. AddEntries fills in the options and the machine's description, main the first clock and
 * port readings, RunBench the sweep's results and the second readings, and Report then prints and
 * writes it all. The order matters: the entry list must be complete before RunBench sizes its
 * arrays from it, and the port ceiling must be measured before the sweep's plan is made.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/host/host_info.h"
#include "bench/host/machine_load.h"
#include "bench/limits/core_clock.h"
#include "bench/limits/memory_limit.h"
#include "bench/limits/port_ceiling.h"
#include "bench/measure/sweep.h"
#include "bench/report/report.h"
#include "bench/run/bench_images.h"
#include "bench/run/bench_options.h"
#include "bench/run/entries.h"
#include "bench/run/outputs.h"
#include "bench/run/pinning.h"
#include "kernels/blend_dispatch.h"
#include "kernels/cpu_features.h"
#include "platform/utf8.h"

// Whether any size's working set leaves the threads' L2s, where the
// dispatcher's threshold can fall.
static int AnySizeBeyondTheL2s(const BenchSource* sources, int count,
                               const CacheLevel caches[kCacheLevels],
                               int threads) {
  double l2s = ThreadsL2Bytes(caches, threads);
  // Three planes of 4-byte pixels take 12 bytes a pixel: 1920 x 1080 needs 24,883,200 bytes, which
  // leaves 16 MiB of L2 but fits in 32 MiB. Starting from 3.0 keeps the product in floating point,
  // where a large image cannot overflow it.
  for (int s = 0; s < count; s++)
    if (3.0 * sources[s].width * sources[s].height * 4 > l2s) return 1;
  return 0;
}

// NAN marks a load that could not be read, so it cannot pass for an idle machine's 0.
static double LoadNow(void) {
  double load;
  return ReadMachineLoad(&load) ? load : NAN;
}

// The second readings of what can change during a run. The port limit is
// what the core did at its fastest, the other reading its spread.
static void ReadLoadAndClockAfter(BenchRun* run) {
  // Read before the clock is timed, so the add chain's own work stays out of it.
  run->loadAfter = LoadNow();
  run->coreCyclesAfter = MeasureCoreCyclesPerTick();
  // The higher clock gives the lower, stricter limit: with 32-byte vectors, 1.25 cycles a tick
  // allows 1 / (32 x 1.25) = 0.025 ticks a byte, where 1.0 would allow 0.03125.
  run->coreCyclesPerTick =
      std::max(run->coreCyclesBefore, run->coreCyclesAfter);
  run->portNominalTicksPerByte =
      PortLimitTicksPerByte(run->portVectorBytes, run->coreCyclesPerTick);
  // The measured ceiling is 0 when there were no vector loops or no planes for them; the nominal
  // figure then stands in.
  run->portTicksPerByte = run->port.ticksPerByte > 0
                              ? run->port.ticksPerByte
                              : run->portNominalTicksPerByte;
}

// The entries the options ask for, and what the run says of itself.
static int AddEntries(const BenchOptions* options, int level, BenchRun* run) {
  ReadCpuBrand(run->cpu, sizeof run->cpu);
  if (!AddKernels(options->kernel, run)) return 0;
  // The dispatcher is timed only beside the full set; main tests the same word before it measures
  // the streaming threshold.
  if (strcmp(options->kernel, "all") == 0)
    AddEntry("dispatch", kBenchDispatch, nullptr);
  const BlendIsa* widest = WidestLoop(level);
  // With no widest loop, memoryLoop stays null and RunBench then gives the sweep no memory limit.
  if (widest) {
    AddEntry("roofline", kBenchRoofline, widest->roofline);
    AddEntry("roofline-stream", kBenchRoofline, widest->rooflineStream);
    run->memoryLoop = widest->rooflineStream;
  }
  if (options->peers) AddPeers(run);
  // Taken after the last AddEntry and AddPeers, so the count covers every entry.
  run->entries = g_entries;
  run->entryCount = g_entryCount;
  run->threads = options->threads;
  run->repeat = options->repeat;
  run->offset = options->offset;
  run->images[0] = options->image1;
  run->images[1] = options->image2;
  run->wide = options->wide;
  run->cold = options->cold;
  run->version = AVGBLEND_VERSION;
  FormatUtcNow(run->date, sizeof run->date);
  CountCpus(&run->cores, &run->logicalCpus);
  run->memoryBytes = PhysicalMemoryBytes();
  DescribeSystem(run->os, sizeof run->os, run->kernel, sizeof run->kernel);
  run->portIsa = widest ? widest->name : g_blendIsas[0]->name;
  run->portVectorBytes = IsaVectorBytes(level);
  return 1;
}

// The table, then the files asked for. Returns 1, or 0 when one could not
// be written.
static int Report(const BenchOptions* options, const BenchRun* run, FILE* json,
                  FILE* plot) {
  PrintBenchTable(run, stdout);
  fflush(stdout);
  int written = 1;
  // A file not asked for is null, and the && keeps the writer from being called on it. A failure
  // here does not stop the plot from being written.
  if (!CloseOutput(json, options->jsonPath, json && WriteBenchJson(run, json)))
    written = 0;
  if (!CloseOutput(plot, options->plotPath, plot && WriteBenchPlot(run, plot)))
    written = 0;
  return written;
}

static int RunBench(const BenchOptions* options, BenchRun* run,
                    const BenchSource* sources, int sizeCount, FILE* json,
                    FILE* plot) {
  // One result for each entry at each size, and repeat tick counts for each result: 5 sizes, 8
  // entries and 10 repeats make 40 results and 400 counts.
  size_t resultCount = (size_t)sizeCount * g_entryCount;
  std::vector<BenchResult> results(resultCount);
  std::vector<uint64_t> runTicks(resultCount * options->repeat);
  MemoryLimit memory;
  size_t array = options->limitArrayMib > 0
                     ? (size_t)options->limitArrayMib << 20
                     : DefaultMemoryLimitArray();
  StartMemoryLimit(&memory, run->memoryLoop, options->threads, array);
  // Must follow StartMemoryLimit, which zeroes the whole struct; null without --pin.
  memory.cpus = run->pinnedCpus;
  MeasurePlan plan = {options->threads, options->repeat,
                      run->tscHz,       options->offset,
                      options->cold,    run->port.ticksPerByte > 0};
  int ok = MeasureSweep(g_entries, g_entryCount, sources, sizeCount, &plan,
                        run->memoryLoop ? &memory : NULL,
                        run->choice.caches[2].bytes, results.data(),
                        runTicks.data());
  // Frees only the arrays, on success and failure alike; the runs' figures stay in the struct for
  // the medians read below.
  FinishMemoryLimit(&memory);
  if (!ok) {
    DiscardOutput(json, options->jsonPath);
    DiscardOutput(plot, options->plotPath);
    return 0;
  }
  ReadLoadAndClockAfter(run);
  run->memoryTicksPerByte = MemoryLimitMedian(&memory);
  run->memoryBestTicksPerByte = MemoryLimitBest(&memory);
  run->memoryWorstTicksPerByte = MemoryLimitWorst(&memory);
  run->memorySpread = MemoryLimitSpread(&memory);
  run->memoryRuns = memory.runs;
  run->memoryArrayBytes = memory.array;
  // Points into this function's vector, so it holds only until RunBench returns; reporting and
  // verifying must both happen before that.
  run->results = results.data();
  run->sizeCount = sizeCount;
  int written = Report(options, run, json, plot);
  // Checked after the report, so a kernel that fails still appears in the table and files while
  // the exit code turns to 1.
  int verified =
      KernelsVerified(run->entries, run->entryCount, run->results, sizeCount);
  return verified && written;
}

int main(int argc, char** argv) {
  // Held as UTF-8, so a name of any script opens on any system.
  if (!GetArgumentsUtf8(&argc, &argv)) {
    fprintf(stderr, "avgblend-bench: cannot read the command line\n");
    return 1;
  }
  BenchOptions options;
  if (!ParseBenchOptions(argc, argv, &options)) return 1;
  if (options.help) {
    PrintBenchUsage(stdout);
    return 0;
  }
  if (options.version) {
    printf("avgblend-bench %s\n", AVGBLEND_VERSION);
    return 0;
  }
  // Comparing works from saved reports and leaves before the dispatcher is set up or anything is
  // timed.
  if (options.compare)
    return RunComparison(options.reports, options.reportCount) ? 0 : 1;
  int level = InitBlendDispatch(g_blendIsaCount - 1);

  // Static, so it starts zeroed: fields that a run without --pin or without a widest loop never
  // sets read as null.
  static BenchRun run;
  // Before the bench's own work adds to it.
  run.loadBefore = LoadNow();
  // Before any blend on threads, so the workers start where they stay.
  if (options.pin) {
    run.pinnedCount = PinBenchThreads(options.threads);
    if (run.pinnedCount == 0) return 1;
    run.pinnedCpus = PinnedCpus();
  }
  if (!AddEntries(&options, level, &run)) return 1;
  int dispatch = strcmp(options.kernel, "all") == 0;

  // Opened first, so a bad path fails before a long run rather than after.
  FILE* json = OpenOutput(options.jsonPath);
  FILE* plot = OpenOutput(options.plotPath);
  // A path given without a file means the open failed; whichever file did open is closed before
  // leaving.
  if ((options.jsonPath && !json) || (options.plotPath && !plot)) {
    if (json) fclose(json);
    if (plot) fclose(plot);
    return 1;
  }
  BYTE* image1 = NULL;
  BYTE* image2 = NULL;
  static BenchSource sources[kMaxBenchSizes];
  int sizeCount = ReadBenchSources(&options, &image1, &image2, sources);
  int ok = sizeCount > 0;
  if (ok) {
    // The dispatcher's threshold is fixed before any size is timed.
    if (dispatch &&
        AnySizeBeyondTheL2s(sources, sizeCount, DescribeBlendChoice().caches,
                            options.threads))
      MeasureStreamAbove(options.threads);
    // Described after MeasureStreamAbove has had its turn, so the record is not taken from before
    // that measurement.
    run.choice = DescribeBlendChoice();
    run.tscHz = CounterHz();
    run.coreCyclesBefore = MeasureCoreCyclesPerTick();
    MeasurePortCeiling(&run.port);
    ok = RunBench(&options, &run, sources, sizeCount, json, plot);
  } else {
    DiscardOutput(json, options.jsonPath);
    DiscardOutput(plot, options.plotPath);
  }
  // Both start as null, which free accepts, so this also serves when no image was read.
  free(image1);
  free(image2);
  return ok ? 0 : 1;
}
