#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/run/bench_images.h"
#include "bench/run/bench_options.h"
#include "bench/stream/calibrate.h"
#include "bench/limits/core_clock.h"
#include "bench/host/host_info.h"
#include "bench/measure/measure.h"
#include "bench/limits/memory_limit.h"
#include "bench/peers/peers.h"
#include "bench/report/report.h"
#include "bench/stream/stream_rule.h"
#include "bench/stream/stream_rule_file.h"
#include "bench/measure/sweep.h"
#include "kernels/blend_dispatch.h"
#include "kernels/cpu_features.h"

enum { kMaxEntries = 32, kNameSize = 32 };

static BenchEntry g_entries[kMaxEntries];
static char g_entryNames[kMaxEntries][kNameSize];
static int g_entryCount;

static void AddEntry(const char* name, int kind, BlendBytesFn blend) {
  BenchEntry* entry = &g_entries[g_entryCount];
  snprintf(g_entryNames[g_entryCount], kNameSize, "%s", name);
  entry->name = g_entryNames[g_entryCount];
  entry->kind = kind;
  entry->blend = blend;
  g_entryCount++;
}

static void AddNote(BenchRun* run, const char* note) {
  fprintf(stderr, "avgblend-bench: %s\n", note);
  if (run->noteCount < kMaxBenchNotes)
    snprintf(run->notes[run->noteCount++], kBenchNoteSize, "%s", note);
}

// Our kernels: every one the CPU can run for "all", or the one named.
static int AddKernels(const char* wanted, BenchRun* run) {
  int all = strcmp(wanted, "all") == 0;
  int found = 0;
  char names[256] = "";
  for (int i = 0; i < g_blendIsaCount; i++) {
    const BlendIsa* isa = g_blendIsas[i];
    for (int stream = 0; stream < 2; stream++) {
      BlendBytesFn blend = stream ? isa->blendStream : isa->blend;
      if (blend == nullptr) continue;
      char name[kNameSize];
      snprintf(name, sizeof name, "%s%s", isa->name, stream ? "-stream" : "");
      strncat(names, name, sizeof names - strlen(names) - 3);
      strcat(names, ", ");
      if (!all && strcmp(wanted, name) != 0) continue;
      found = 1;
      if (isa->supported()) {
        AddEntry(name, kBenchKernel, blend);
      } else if (all) {
        char note[kBenchNoteSize];
        snprintf(note, sizeof note, "not run: %s (this CPU lacks %s)", name,
                 isa->name);
        AddNote(run, note);
      } else {
        fprintf(stderr, "avgblend-bench: --kernel %s: this CPU lacks %s\n",
                name, isa->name);
        return 0;
      }
    }
  }
  if (!found) {
    fprintf(stderr, "avgblend-bench: --kernel %s: no such kernel (%sall)\n",
            wanted, names);
    return 0;
  }
  return 1;
}

static void AddPeers(BenchRun* run) {
  for (int i = 0; i < g_benchPeerCount; i++) {
    const BenchPeer* peer = &g_benchPeers[i];
    if (peer->blend == nullptr) {
      char why[96], note[kBenchNoteSize];
      DescribeAbsentPeer(peer, why, sizeof why);
      snprintf(note, sizeof note, "not run: %s (%s): %s", peer->name,
               peer->call, why);
      AddNote(run, note);
      continue;
    }
    AddEntry(peer->name, kBenchPeer, peer->blend);
    BenchEntry* entry = &g_entries[g_entryCount - 1];
    entry->inPlace = peer->inPlace;
    entry->colourOnly = peer->colourOnly;
    entry->tolerance = peer->tolerance;
  }
}

static FILE* OpenOutput(const char* path) {
  if (path == NULL) return NULL;
  FILE* file = fopen(path, "w");
  if (file == NULL)
    fprintf(stderr, "avgblend-bench: cannot write %s: %s\n", path,
            strerror(errno));
  return file;
}

static int CloseOutput(FILE* file, const char* path, int written) {
  if (file == NULL) return 1;
  if (fclose(file) != 0 || !written) {
    fprintf(stderr, "avgblend-bench: writing %s failed\n", path);
    return 0;
  }
  return 1;
}

// A run that ends before it has results leaves no empty output behind.
static void DiscardOutput(FILE* file, const char* path) {
  if (file == NULL) return;
  fclose(file);
  remove(path);
}

// The sizes to measure and their sources: the images' size, --size, or the
// default sweep. Returns how many, or 0 after a message.
static int ReadSources(const BenchOptions* options, BYTE** image1,
                       BYTE** image2, BenchSource sources[kMaxBenchSizes]) {
  memset(sources, 0, kMaxBenchSizes * sizeof *sources);
  if (options->image1)
    return LoadBenchImages(options, image1, image2, &sources[0]) ? 1 : 0;
  BenchSize sizes[kMaxBenchSizes];
  int count = options->sizeCount;
  if (count > 0)
    memcpy(sizes, options->sizes, sizeof sizes);
  else
    count = DefaultBenchSizes(sizes);
  for (int s = 0; s < count; s++) {
    sources[s].width = sizes[s].width;
    sources[s].height = sizes[s].height;
  }
  return count;
}

// Whether any size's working set leaves the threads' L2s, where the
// dispatcher's threshold can fall.
static int AnySizeBeyondTheL2s(const BenchSource* sources, int count,
                               const CacheLevel caches[kCacheLevels],
                               int threads) {
  double l2s = ThreadsL2Bytes(caches, threads);
  for (int s = 0; s < count; s++)
    if (3.0 * sources[s].width * sources[s].height * 4 > l2s) return 1;
  return 0;
}

static int RunBench(const BenchOptions* options, BenchRun* run,
                    const BenchSource* sources, int sizeCount, FILE* json,
                    FILE* plot) {
  size_t resultCount = (size_t)sizeCount * g_entryCount;
  std::vector<BenchResult> results(resultCount);
  std::vector<uint64_t> runTicks(resultCount * options->repeat);
  MemoryLimit memory;
  StartMemoryLimit(&memory, run->memoryLoop, options->threads);
  int ok = MeasureSweep(
      g_entries, g_entryCount, sources, sizeCount, options->threads,
      options->repeat, run->tscHz, run->memoryLoop ? &memory : NULL,
      run->choice.caches[2].bytes, results.data(), runTicks.data());
  FinishMemoryLimit(&memory);
  if (!ok) {
    DiscardOutput(json, options->jsonPath);
    DiscardOutput(plot, options->plotPath);
    return 0;
  }
  run->memoryTicksPerByte = memory.bestTicksPerByte;
  run->memoryRuns = memory.runs;
  run->memoryArrayBytes = memory.array;
  run->results = results.data();
  run->sizeCount = sizeCount;
  PrintBenchTable(run, stdout);
  fflush(stdout);
  int written = 1;
  if (!CloseOutput(json, options->jsonPath, json && WriteBenchJson(run, json)))
    written = 0;
  if (!CloseOutput(plot, options->plotPath, plot && WriteBenchPlot(run, plot)))
    written = 0;
  int verified =
      KernelsVerified(run->entries, run->entryCount, run->results, sizeCount);
  return verified && written;
}

// The widest set this CPU runs that has the loop: the roofline's and the
// memory limit's.
static const BlendIsa* WidestLoop(int level) {
  for (int i = level; i > 0; i--)
    if (g_blendIsas[i]->roofline) return g_blendIsas[i];
  return NULL;
}

int main(int argc, char** argv) {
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
  int level = InitBlendDispatch(g_blendIsaCount - 1);
  if (options.calibrate) return RunCalibration(&options) ? 0 : 1;

  static BenchRun run;
  ReadCpuBrand(run.cpu, sizeof run.cpu);
  BlendChoice described = DescribeBlendChoice(options.threads);
  if (options.calibrationPath) {
    if (!LoadStreamRule(options.calibrationPath, run.cpu, &run.rule)) return 1;
    ApplyStreamRule(described.caches, &run.rule);
  } else {
    run.rule = {kStreamShareOfCache, 0};
  }
  if (!AddKernels(options.kernel, &run)) return 1;
  int dispatch = strcmp(options.kernel, "all") == 0;
  if (dispatch) AddEntry("dispatch", kBenchDispatch, nullptr);
  const BlendIsa* widest = WidestLoop(level);
  if (widest) {
    AddEntry("roofline", kBenchRoofline, widest->roofline);
    AddEntry("roofline-stream", kBenchRoofline, widest->rooflineStream);
    run.memoryLoop = widest->rooflineStream;
  }
  if (options.peers) AddPeers(&run);
  run.entries = g_entries;
  run.entryCount = g_entryCount;
  run.threads = options.threads;
  run.repeat = options.repeat;
  run.wide = options.wide;
  run.version = AVGBLEND_VERSION;
  FormatUtcNow(run.date, sizeof run.date);
  CountCpus(&run.cores, &run.logicalCpus);
  run.ruleFile = options.calibrationPath;
  run.hypervisor = RunningUnderHypervisor();
  run.portIsa = widest ? widest->name : g_blendIsas[0]->name;
  run.portVectorBytes = IsaVectorBytes(level);

  // Opened first, so a bad path fails before a long run rather than after.
  FILE* json = OpenOutput(options.jsonPath);
  FILE* plot = OpenOutput(options.plotPath);
  if ((options.jsonPath && !json) || (options.plotPath && !plot)) {
    if (json) fclose(json);
    if (plot) fclose(plot);
    return 1;
  }
  BYTE* image1 = NULL;
  BYTE* image2 = NULL;
  static BenchSource sources[kMaxBenchSizes];
  int sizeCount = ReadSources(&options, &image1, &image2, sources);
  int ok = sizeCount > 0;
  if (ok) {
    // The dispatcher's rule is fixed before any size is timed.
    if (dispatch && !options.calibrationPath &&
        AnySizeBeyondTheL2s(sources, sizeCount, described.caches,
                            options.threads))
      MeasureStreamAbove(options.threads);
    run.choice = DescribeBlendChoice(options.threads);
    run.tscHz = CounterHz();
    run.coreCyclesPerTick = MeasureCoreCyclesPerTick();
    run.portTicksPerByte =
        PortLimitTicksPerByte(run.portVectorBytes, run.coreCyclesPerTick);
    ok = RunBench(&options, &run, sources, sizeCount, json, plot);
  } else {
    DiscardOutput(json, options.jsonPath);
    DiscardOutput(plot, options.plotPath);
  }
  free(image1);
  free(image2);
  return ok ? 0 : 1;
}
