/*
 * Streams a finished BenchRun to a file as one JSON object, without building it in memory first.
 * WriteBenchJson fixes the order of the sections, and a helper writes each of the larger ones,
 * from the host to the limits, before the results, notes and warning. Inside an object the first
 * field is written by hand and the later ones go through Number, Integer, Text or Flag, which put
 * the comma in front. Values that were not measured travel as NAN, or as -1 for a flag, and come
 * out as null.
 */
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "bench/host/build_info.h"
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
  // Infinity becomes null too. Six significant digits suit ratios and rates; counters that need
  // every digit go through Integer or a PRIu64 format instead.
  if (std::isfinite(value))
    fprintf(out, "%.6g", value);
  else
    fputs("null", out);
}

// ", "key": " and a value: each object's fields after its first.
static void Number(FILE* out, const char* key, double value) {
  // The comma comes first, so the caller must already have written a field of the same object. The
  // key is not escaped and has to be plain text.
  fprintf(out, ", \"%s\": ", key);
  WriteNumber(out, value);
}

static void Integer(FILE* out, const char* key, long long value) {
  fprintf(out, ", \"%s\": %lld", key, value);
}

static void Text(FILE* out, const char* key, const char* text) {
  fprintf(out, ", \"%s\": ", key);
  WriteString(out, text);
}

// Three states: negative is null for "does not apply", zero is false and anything else is true.
static void Flag(FILE* out, const char* key, int value) {
  fprintf(out, ", \"%s\": %s", key,
          value < 0 ? "null"
          : value   ? "true"
                    : "false");
}

static void WriteResult(FILE* out, const BenchRun* run, const BenchEntry* entry,
                        const BenchResult* r) {
  fputs("    {\"kernel\": ", out);
  WriteString(out, entry->name);
  Flag(out, "peer", entry->kind == kBenchPeer);
  Flag(out, "roofline", entry->kind == kBenchRoofline);
  // The working set is a whole number held in a double; %.0f prints it without a fraction or an
  // exponent.
  fprintf(out, ", \"size\": \"%dx%d\", \"working_set_bytes\": %.0f",
          (int)r->width, (int)r->height, WorkingSetBytes(r));
  fprintf(out,
          ", \"threads\": %d, \"ticks_median\": %" PRIu64
          ", \"ticks_min\": %" PRIu64 ", \"ticks_max\": %" PRIu64,
          r->threads, r->ticksMedian, r->ticksMin, r->ticksMax);
  Number(out, "spread", r->spread);
  Number(out, "ticks_per_byte", r->ticksPerByte);
  Number(out, "gbps", r->gbps);
  Number(out, "vs_roofline", r->vsRoofline);
  Number(out, "vs_port_limit", VsPortLimit(run, r));
  Number(out, "port_limit_ticks_per_byte", PortTicksPerByteAt(run, r));
  double vsMemory = VsMemoryLimit(run, r);
  Number(out, "vs_memory_limit", vsMemory);
  // A ratio above 1 means the median run took fewer ticks than the memory limit allows, so some of
  // the data must have come from the caches. NAN has to be caught first, since comparing it with 1
  // would give false instead of null.
  Flag(out, "cache_assisted", std::isnan(vsMemory) ? -1 : vsMemory > 1);
  Number(out, "vs_best_peer", r->vsBestPeer);
  // Only the dispatcher's entry has this key. It joins the instruction set with "-stream" when
  // this size was streamed.
  if (entry->kind == kBenchDispatch)
    fprintf(out, ", \"picked\": \"%s%s\"", DispatchIsa(run),
            r->streamed ? "-stream" : "");
  // The roofline does not blend, so there is nothing to verify.
  Flag(out, "verified", r->checked ? r->verified : -1);
  // Without a check there is no difference to report, so null keeps it apart from a measured 0.
  Number(out, "max_diff", r->checked ? r->maxDiff : NAN);
  fputs(",\n     \"runs\": [", out);
  // The raw ticks of each run, from which a reader can recompute the median and spread.
  for (int i = 0; i < r->runCount; i++)
    fprintf(out, "%s%" PRIu64, i ? ", " : "", r->runs[i]);
  fputs("]}", out);
}

static void WriteHost(FILE* out, const BenchRun* run) {
  const CacheLevel* caches = run->choice.caches;
  fputs(" \"host\": {\"cpu\": ", out);
  WriteString(out, run->cpu);
  // Unknown core counts stay 0 here, unlike unmeasured ratios, which become null.
  fprintf(out,
          ", \"cores\": %d, \"logical_cpus\": %d, \"caches\": {\"l1d\": %zu, "
          "\"l2\": %zu, \"l3\": %zu}",
          run->cores, run->logicalCpus, caches[0].bytes, caches[1].bytes,
          caches[2].bytes);
  Number(out, "tsc_hz", run->tscHz);
  fprintf(out, ",\n  \"memory_bytes\": %" PRIu64, run->memoryBytes);
  Text(out, "os", run->os);
  Text(out, "kernel", run->kernel);
  fputs("},\n", out);
}

static void WriteBuild(FILE* out) {
  fputs(" \"build\": {\"compiler\": ", out);
  WriteString(out, CompilerName());
  Text(out, "flags", CompilerFlags());
  Text(out, "type", BuildType());
  fputs("},\n", out);
}

// Where the dispatcher streams, as timed at the start: null when nothing
// was.
static void WriteDispatch(FILE* out, const BenchRun* run) {
  const BlendChoice* c = &run->choice;
  // A thread count of 0 marks a choice made without timing, whose threshold and probe time would
  // mislead as numbers.
  int measured = c->threads > 0;
  fputs(" \"dispatch\": {\"isa\": ", out);
  WriteString(out, DispatchIsa(run));
  Number(out, "stream_above_bytes", measured ? (double)c->streamAbove : NAN);
  Number(out, "probe_ms", measured ? c->probeMs : NAN);
  fputs("},\n", out);
}

static void WriteLoad(FILE* out, const BenchRun* run) {
  fputs(" \"load\": {\"before\": ", out);
  WriteNumber(out, run->loadBefore);
  Number(out, "after", run->loadAfter);
  Text(out, "how", MachineLoadName());
  fputs("},\n", out);
}

// With --pin, the CPU of each thread, the threaded driver's caller first.
static void WritePinning(FILE* out, const BenchRun* run) {
  fputs(" \"pinned_cpus\": ", out);
  // The loop below writes the opening bracket with its first element, so an empty list needs this
  // separate path. It also keeps the null pinnedCpus from being read.
  if (run->pinnedCount == 0) {
    fputs("null,\n", out);
    return;
  }
  for (int i = 0; i < run->pinnedCount; i++)
    fprintf(out, "%s%d", i ? ", " : "[", run->pinnedCpus[i]);
  fputs("],\n", out);
}

static double GbpsAt(const BenchRun* run, double ticksPerByte) {
  // Each result byte moves three bytes: two read from the sources and one written. At 3e9 ticks a
  // second and 0.25 ticks per byte that is 3 * 3e9 / 0.25 / 1e9 = 36 GB/s.
  return ticksPerByte > 0 ? 3 * run->tscHz / ticksPerByte / 1e9 : NAN;
}

static void WriteLimits(FILE* out, const BenchRun* run) {
  const PortCeiling* port = &run->port;
  double cycles = run->coreCyclesPerTick;
  fputs(" \"port_limit\": {\"isa\": ", out);
  // Falls back to the nominal set's name when the measured ceiling carries none.
  WriteString(out, port->isa ? port->isa : run->portIsa);
  Number(out, "loads_per_cycle", AccessesPerCycle(port->loadTicks, cycles));
  Number(out, "stores_per_cycle", AccessesPerCycle(port->storeTicks, cycles));
  Number(out, "both_loads_per_cycle",
         AccessesPerCycle(port->bothTicks, cycles));
  Number(out, "ticks_per_byte", run->portTicksPerByte);
  fputs(",\n  \"nominal_isa\": ", out);
  WriteString(out, run->portIsa);
  Integer(out, "bytes_per_cycle", run->portVectorBytes);
  Number(out, "nominal_ticks_per_byte", run->portNominalTicksPerByte);
  Number(out, "core_cycles_per_tick", cycles);
  Number(out, "core_cycles_per_tick_before", run->coreCyclesBefore);
  Number(out, "core_cycles_per_tick_after", run->coreCyclesAfter);
  // The size 1e18 stands for a blend far larger than a real one, so the count describes the run
  // and not one size. PortLimitCores still caps it at the logical CPUs when they are known.
  Integer(out, "cores", PortLimitCores(run, 1e18));
  fputs("},\n", out);
  double median = run->memoryTicksPerByte, best = run->memoryBestTicksPerByte;
  fputs(" \"memory_limit\": {\"ticks_per_byte\": ", out);
  // Zero means the memory limit was not measured, and NAN turns that into null. The best and worst
  // figures below follow the same rule.
  WriteNumber(out, median > 0 ? median : NAN);
  Number(out, "gbps", GbpsAt(run, median));
  Number(out, "best_ticks_per_byte", best > 0 ? best : NAN);
  Number(out, "best_gbps", GbpsAt(run, best));
  double worst = run->memoryWorstTicksPerByte;
  Number(out, "worst_ticks_per_byte", worst > 0 ? worst : NAN);
  Number(out, "spread", run->memorySpread);
  Integer(out, "threads", run->threads);
  Integer(out, "runs", run->memoryRuns);
  Integer(out, "array_bytes", (long long)run->memoryArrayBytes);
  fputs("},\n", out);
}

// Each section helper ends with a comma and a newline, so another key must follow it. The warning
// comes last because it alone is followed by the closing brace.
int WriteBenchJson(const BenchRun* run, FILE* out) {
  fprintf(out, "{\"format\": %d, \"version\": ", (int)kReportFormat);
  WriteString(out, run->version);
  fputs(", \"date\": ", out);
  WriteString(out, run->date);
  fputs(",\n", out);
  WriteHost(out, run);
  WriteBuild(out);
  WriteLoad(out, run);
  fprintf(out,
          " \"threads\": %d, \"repeat\": %d, \"blends_per_run\": %d, "
          "\"offset\": %d,\n",
          run->threads, run->repeat, (int)kBlendRepeat, run->offset);
  fprintf(out, " \"cold\": %s,\n", run->cold ? "true" : "false");
  WritePinning(out, run);
  fputs(" \"images\": ", out);
  // The first pointer decides for both: when it is set, the second must be too, since WriteString
  // reads it.
  if (run->images[0]) {
    fputc('[', out);
    WriteString(out, run->images[0]);
    fputs(", ", out);
    WriteString(out, run->images[1]);
    fputs("],\n", out);
  } else {
    fputs("null,\n", out);
  }
  WriteDispatch(out, run);
  WriteLimits(out, run);
  fputs(" \"results\": [\n", out);
  // One flag spans both loops, because the separator is also needed between the last entry of one
  // size and the first of the next.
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
  // The buffer is used only when the call returns nonzero; otherwise the key is still written, as
  // null.
  if (FormatTrustWarning(run, warning, sizeof warning))
    WriteString(out, warning);
  else
    fputs("null", out);
  fputs("}\n", out);
  // The stream's error flag stays set once a write fails, so this one test covers the unchecked
  // writes above.
  return !ferror(out);
}
