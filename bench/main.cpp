#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_images.h"
#include "bench/bench_options.h"
#include "bench/calibrate.h"
#include "bench/core_clock.h"
#include "bench/host_info.h"
#include "bench/measure.h"
#include "bench/peers.h"
#include "bench/report.h"
#include "bench/stream_rule_file.h"
#include "bench/sweep.h"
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
    const BlendIsa* isa = &g_blendIsas[i];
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

static int RunBench(const BenchOptions* options, BenchRun* run, FILE* json,
                    FILE* plot) {
  BYTE* image1 = NULL;
  BYTE* image2 = NULL;
  BenchSource sources[kMaxBenchSizes];
  int sizeCount = 0;
  memset(sources, 0, sizeof sources);
  if (options->image1) {
    int loaded = LoadBenchImages(options, &image1, &image2, &sources[0]);
    if (!loaded) {
      free(image1);
      free(image2);
      DiscardOutput(json, options->jsonPath);
      DiscardOutput(plot, options->plotPath);
      return 0;
    }
    sizeCount = 1;
  } else {
    BenchSize sizes[kMaxBenchSizes];
    sizeCount = options->sizeCount;
    if (sizeCount > 0)
      memcpy(sizes, options->sizes, sizeof sizes);
    else
      sizeCount = DefaultBenchSizes(sizes);
    for (int s = 0; s < sizeCount; s++) {
      sources[s].width = sizes[s].width;
      sources[s].height = sizes[s].height;
    }
  }

  run->tscHz = CounterHz();
  size_t resultCount = (size_t)sizeCount * g_entryCount;
  std::vector<BenchResult> results(resultCount);
  std::vector<uint64_t> runTicks(resultCount * options->repeat);
  int ok = MeasureSweep(g_entries, g_entryCount, sources, sizeCount,
                        options->threads, options->repeat, run->tscHz,
                        results.data(), runTicks.data());
  free(image1);
  free(image2);
  if (!ok) {
    DiscardOutput(json, options->jsonPath);
    DiscardOutput(plot, options->plotPath);
    return 0;
  }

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
  if (options.calibrationPath) {
    StreamRule rule;
    if (!LoadStreamRule(options.calibrationPath, run.cpu, &rule)) return 1;
    SetStreamRule(&rule);
  }
  if (!AddKernels(options.kernel, &run)) return 1;
  if (strcmp(options.kernel, "all") == 0)
    AddEntry("dispatch", kBenchDispatch, nullptr);
  // The roofline is the loop of the widest set this CPU runs.
  const BlendIsa* isa = &g_blendIsas[level];
  for (int i = level; i > 0 && isa->roofline == nullptr; i--)
    isa = &g_blendIsas[i - 1];
  if (isa->roofline) AddEntry("roofline", kBenchRoofline, isa->roofline);
  if (isa->rooflineStream)
    AddEntry("roofline-stream", kBenchRoofline, isa->rooflineStream);
  if (options.peers) AddPeers(&run);
  run.entries = g_entries;
  run.entryCount = g_entryCount;
  run.threads = options.threads;
  run.repeat = options.repeat;
  run.version = AVGBLEND_VERSION;
  FormatUtcNow(run.date, sizeof run.date);
  CountCpus(&run.cores, &run.logicalCpus);
  ReadCacheSizes(run.caches);
  run.dispatchIsa = g_blendIsas[level].name;
  run.streamAbove = StreamThreshold(options.threads);
  run.cachePerThread =
      RuleCachePerThread(g_blendCaches, &g_streamRule, options.threads);
  run.streamRule = g_streamRule;
  run.ruleFile = options.calibrationPath;
  run.hypervisor = RunningUnderHypervisor();
  run.portVectorBytes = IsaVectorBytes(level);
  run.coreCyclesPerTick = MeasureCoreCyclesPerTick();
  run.portTicksPerByte =
      PortLimitTicksPerByte(run.portVectorBytes, run.coreCyclesPerTick);

  // Opened first, so a bad path fails before a long run rather than after.
  FILE* json = OpenOutput(options.jsonPath);
  FILE* plot = OpenOutput(options.plotPath);
  if ((options.jsonPath && !json) || (options.plotPath && !plot)) {
    if (json) fclose(json);
    if (plot) fclose(plot);
    return 1;
  }
  return RunBench(&options, &run, json, plot) ? 0 : 1;
}
