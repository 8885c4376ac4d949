#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "bench/host/host_info.h"
#include "bench/host/machine_load.h"
#include "bench/report/report.h"
#include "bench/report/trust_warning.h"
#include "kernels/blend_dispatch.h"

static void WriteString(FILE* out, const char* text) {
  fputc('"', out);
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    if (*p == '"' || *p == '\\')
      fprintf(out, "\\%c", *p);
    else if (*p < 0x20)
      fprintf(out, "\\u%04x", *p);
    else
      fputc(*p, out);
  }
  fputc('"', out);
}

// JSON has no NaN: a ratio with nothing to compare against is null.
static void WriteNumber(FILE* out, double value) {
  if (std::isfinite(value))
    fprintf(out, "%.6g", value);
  else
    fputs("null", out);
}

static void WriteResult(FILE* out, const BenchRun* run, const BenchEntry* entry,
                        const BenchResult* r) {
  fputs("    {\"kernel\": ", out);
  WriteString(out, entry->name);
  fprintf(out, ", \"peer\": %s, \"roofline\": %s",
          entry->kind == kBenchPeer ? "true" : "false",
          entry->kind == kBenchRoofline ? "true" : "false");
  fprintf(out, ", \"size\": \"%dx%d\", \"working_set_bytes\": %.0f",
          (int)r->width, (int)r->height, WorkingSetBytes(r));
  fprintf(out,
          ", \"threads\": %d, \"ticks_median\": %" PRIu64
          ", \"ticks_min\": %" PRIu64 ", \"ticks_max\": %" PRIu64
          ", \"spread\": ",
          r->threads, r->ticksMedian, r->ticksMin, r->ticksMax);
  WriteNumber(out, r->spread);
  fputs(", \"ticks_per_byte\": ", out);
  WriteNumber(out, r->ticksPerByte);
  fputs(", \"gbps\": ", out);
  WriteNumber(out, r->gbps);
  fputs(", \"vs_roofline\": ", out);
  WriteNumber(out, r->vsRoofline);
  fputs(", \"vs_port_limit\": ", out);
  WriteNumber(out, VsPortLimit(run, r));
  fputs(", \"vs_memory_limit\": ", out);
  double vsMemory = VsMemoryLimit(run, r);
  WriteNumber(out, vsMemory);
  fprintf(out, ", \"cache_assisted\": %s",
          std::isnan(vsMemory) ? "null"
          : vsMemory > 1       ? "true"
                               : "false");
  fputs(", \"vs_best_peer\": ", out);
  WriteNumber(out, r->vsBestPeer);
  if (entry->kind == kBenchDispatch)
    fprintf(out, ", \"picked\": \"%s%s\"", DispatchIsa(run),
            r->streamed ? "-stream" : "");
  // The roofline does not blend, so there is nothing to verify.
  if (r->checked)
    fprintf(out, ", \"verified\": %s, \"max_diff\": %d",
            r->verified ? "true" : "false", r->maxDiff);
  else
    fputs(", \"verified\": null, \"max_diff\": null", out);
  fputs(",\n     \"runs\": [", out);
  for (int i = 0; i < r->runCount; i++)
    fprintf(out, "%s%" PRIu64, i ? ", " : "", r->runs[i]);
  fputs("]}", out);
}

static void WriteHost(FILE* out, const BenchRun* run) {
  const CacheLevel* caches = run->choice.caches;
  fputs(" \"host\": {\"cpu\": ", out);
  WriteString(out, run->cpu);
  fprintf(out,
          ", \"cores\": %d, \"logical_cpus\": %d, \"caches\": {\"l1d\": %zu, "
          "\"l2\": %zu, \"l3\": %zu}, \"tsc_hz\": ",
          run->cores, run->logicalCpus, caches[0].bytes, caches[1].bytes,
          caches[2].bytes);
  WriteNumber(out, run->tscHz);
  fputs("},\n", out);
}

// Where the dispatcher streams, as timed at the start: null when nothing
// was.
static void WriteDispatch(FILE* out, const BenchRun* run) {
  const BlendChoice* c = &run->choice;
  int measured = c->threads > 0;
  fprintf(out, " \"dispatch\": {\"isa\": \"%s\", \"stream_above_bytes\": ",
          DispatchIsa(run));
  WriteNumber(out, measured ? (double)c->streamAbove : NAN);
  fputs(", \"probe_ms\": ", out);
  WriteNumber(out, measured ? c->probeMs : NAN);
  fputs("},\n", out);
}

static void WriteLoad(FILE* out, const BenchRun* run) {
  fputs(" \"load\": {\"before\": ", out);
  WriteNumber(out, run->loadBefore);
  fputs(", \"after\": ", out);
  WriteNumber(out, run->loadAfter);
  fputs(", \"how\": ", out);
  WriteString(out, MachineLoadName());
  fputs("},\n", out);
}

// With --pin, the CPU of each thread, the threaded driver's caller first.
static void WritePinning(FILE* out, const BenchRun* run) {
  fputs(" \"pinned_cpus\": ", out);
  if (run->pinnedCount == 0) {
    fputs("null,\n", out);
    return;
  }
  for (int i = 0; i < run->pinnedCount; i++)
    fprintf(out, "%s%d", i ? ", " : "[", run->pinnedCpus[i]);
  fputs("],\n", out);
}

static void WriteLimits(FILE* out, const BenchRun* run) {
  const PortCeiling* port = &run->port;
  fputs(" \"port_limit\": {\"isa\": ", out);
  WriteString(out, port->isa ? port->isa : run->portIsa);
  double cycles = run->coreCyclesPerTick;
  fputs(", \"loads_per_cycle\": ", out);
  WriteNumber(out, AccessesPerCycle(port->loadTicks, cycles));
  fputs(", \"stores_per_cycle\": ", out);
  WriteNumber(out, AccessesPerCycle(port->storeTicks, cycles));
  fputs(", \"both_loads_per_cycle\": ", out);
  WriteNumber(out, AccessesPerCycle(port->bothTicks, cycles));
  fputs(", \"ticks_per_byte\": ", out);
  WriteNumber(out, run->portTicksPerByte);
  fputs(",\n  \"nominal_isa\": ", out);
  WriteString(out, run->portIsa);
  fprintf(out, ", \"bytes_per_cycle\": %d, \"nominal_ticks_per_byte\": ",
          run->portVectorBytes);
  WriteNumber(out, run->portNominalTicksPerByte);
  fputs(", \"core_cycles_per_tick\": ", out);
  WriteNumber(out, run->coreCyclesPerTick);
  fputs(", \"core_cycles_per_tick_before\": ", out);
  WriteNumber(out, run->coreCyclesBefore);
  fputs(", \"core_cycles_per_tick_after\": ", out);
  WriteNumber(out, run->coreCyclesAfter);
  fprintf(out,
          ", \"cores\": %d, \"how\": \"bare loops of the widest vectors "
          "over 4 KiB planes, the fastest of 25 tries: loads alone, stores "
          "alone, and two loads and one store a vector of result, whose "
          "ticks_per_byte is the limit on each core a size runs on, up to "
          "cores; beside the nominal two loads and one store of "
          "bytes_per_cycle a core cycle; the core clock timed with a chain "
          "of 1e8 dependent adds against the %s before and after the sizes, "
          "the faster kept\"},\n",
          PortLimitCores(run, 1e18), CounterName());
  double perByte = run->memoryTicksPerByte;
  fputs(" \"memory_limit\": {\"ticks_per_byte\": ", out);
  WriteNumber(out, perByte > 0 ? perByte : NAN);
  fputs(", \"gbps\": ", out);
  WriteNumber(out, perByte > 0 ? 3 * run->tscHz / perByte / 1e9 : NAN);
  double best = run->memoryBestTicksPerByte;
  fputs(", \"best_ticks_per_byte\": ", out);
  WriteNumber(out, best > 0 ? best : NAN);
  fputs(", \"best_gbps\": ", out);
  WriteNumber(out, best > 0 ? 3 * run->tscHz / best / 1e9 : NAN);
  fprintf(out,
          ", \"threads\": %d, \"runs\": %d, \"array_bytes\": %zu, "
          "\"how\": \"two reads and one streamed write a byte over three "
          "arrays on threads of its own, each byte once a run; the median "
          "run is set against the kernels' medians; measured only where a "
          "size is beyond the caches\"},\n",
          run->threads, run->memoryRuns, run->memoryArrayBytes);
}

int WriteBenchJson(const BenchRun* run, FILE* out) {
  fputs("{\"version\": ", out);
  WriteString(out, run->version);
  fputs(", \"date\": ", out);
  WriteString(out, run->date);
  fputs(",\n", out);
  WriteHost(out, run);
  WriteLoad(out, run);
  fprintf(out,
          " \"threads\": %d, \"repeat\": %d, \"blends_per_run\": %d, "
          "\"offset\": %d,\n",
          run->threads, run->repeat, (int)kBlendRepeat, run->offset);
  WritePinning(out, run);
  WriteDispatch(out, run);
  WriteLimits(out, run);
  fputs(" \"results\": [\n", out);
  int first = 1;
  for (int s = 0; s < run->sizeCount; s++)
    for (int e = 0; e < run->entryCount; e++) {
      if (!first) fputs(",\n", out);
      first = 0;
      WriteResult(out, run, &run->entries[e], ResultAt(run, s, e));
    }
  fputs("\n ],\n \"not_run\": [", out);
  for (int i = 0; i < run->noteCount; i++) {
    if (i) fputs(", ", out);
    WriteString(out, run->notes[i]);
  }
  fputs("],\n \"warning\": ", out);
  char warning[512];
  if (FormatTrustWarning(run, warning, sizeof warning))
    WriteString(out, warning);
  else
    fputs("null", out);
  fputs("}\n", out);
  return !ferror(out);
}
