/*
 * Writes a BenchRun as one JSON object, piece by piece straight to a FILE. The commas and braces
 * live in the string literals, so each helper counts on what its caller wrote before it and will
 * write after it. WriteBenchJson goes through the host, the run's settings, the dispatcher's rule,
 * the port limit, a result for each size and entry, and the notes. Free text goes through
 * WriteString and figures that may be missing through WriteNumber. Write errors are not looked at
 * on the way but once at the end, by the stream's error flag.
 */
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "bench/host_info.h"
#include "bench/report.h"
#include "kernels/blend_dispatch.h"

static void WriteString(FILE* out, const char* text) {
  fputc('"', out);
  // Unsigned, because where char is signed the bytes of UTF-8 above 0x7F would be negative and be
  // caught by the test for control characters.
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
  // Infinity is turned into null as well. Six significant digits are kept, so 2995213456 is
  // written as 2.99521e+09.
  if (std::isfinite(value))
    fprintf(out, "%.6g", value);
  else
    fputs("null", out);
}

// Writes one object without a comma after it; WriteBenchJson puts the separators between them.
static void WriteResult(FILE* out, const BenchRun* run, const BenchEntry* entry,
                        const BenchResult* r) {
  fputs("    {\"kernel\": ", out);
  WriteString(out, entry->name);
  // Both are false for our kernels and for dispatch, which the "picked" member below sets apart.
  fprintf(out, ", \"peer\": %s, \"roofline\": %s",
          entry->kind == kBenchPeer ? "true" : "false",
          entry->kind == kBenchRoofline ? "true" : "false");
  fprintf(out, ", \"size\": \"%dx%d\", \"working_set_bytes\": %.0f",
          (int)r->width, (int)r->height, WorkingSetBytes(r));
  // Ticks are integers and are written in full, where WriteNumber would round them to six digits.
  fprintf(out,
          ", \"threads\": %d, \"ticks_median\": %" PRIu64
          ", \"ticks_min\": %" PRIu64 ", \"spread\": ",
          r->threads, r->ticksMedian, r->ticksMin);
  WriteNumber(out, r->spread);
  fputs(", \"ticks_per_byte\": ", out);
  WriteNumber(out, r->ticksPerByte);
  fputs(", \"gbps\": ", out);
  WriteNumber(out, r->gbps);
  fputs(", \"vs_roofline\": ", out);
  WriteNumber(out, r->vsRoofline);
  fputs(", \"vs_port_limit\": ", out);
  WriteNumber(out, VsPortLimit(run, r));
  fputs(", \"vs_best_peer\": ", out);
  WriteNumber(out, r->vsBestPeer);
  // Present in dispatch results alone, so a reader must allow for its absence elsewhere. The name
  // goes out without WriteString and so must need no escaping.
  if (entry->kind == kBenchDispatch)
    fprintf(out, ", \"picked\": \"%s%s\"", run->dispatchIsa,
            r->streamed ? "-stream" : "");
  // The roofline does not blend, so there is nothing to verify.
  if (r->checked)
    fprintf(out, ", \"verified\": %s, \"max_diff\": %d",
            r->verified ? "true" : "false", r->maxDiff);
  else
    fputs(", \"verified\": null, \"max_diff\": null", out);
  // The ticks of each run in the order they are stored; no runs give an empty array.
  fputs(",\n     \"runs\": [", out);
  for (int i = 0; i < r->runCount; i++)
    fprintf(out, "%s%" PRIu64, i ? ", " : "", r->runs[i]);
  fputs("]}", out);
}

// Takes the sizes in the order L1d, L2, L3 and writes a bare object, so it can follow any key.
static void WriteCaches(FILE* out, const size_t caches[3]) {
  fprintf(out, "{\"l1d\": %zu, \"l2\": %zu, \"l3\": %zu}", caches[0], caches[1],
          caches[2]);
}

// Ends with a comma, so the caller has to write another member after it.
static void WriteHost(FILE* out, const BenchRun* run) {
  fputs(" \"host\": {\"cpu\": ", out);
  WriteString(out, run->cpu);
  fprintf(out,
          ", \"cores\": %d, \"logical_cpus\": %d, \"caches\": ", run->cores,
          run->logicalCpus);
  WriteCaches(out, run->caches);
  fputs(", \"tsc_hz\": ", out);
  WriteNumber(out, run->tscHz);
  fputs("},\n", out);
}

// Returns 1 when the stream has no error. The stream may still hold buffered output, so a full
// disk can show up as late as the caller's fflush or fclose.
int WriteBenchJson(const BenchRun* run, FILE* out) {
  fputs("{\"version\": ", out);
  WriteString(out, run->version);
  fputs(", \"date\": ", out);
  WriteString(out, run->date);
  fputs(",\n", out);
  WriteHost(out, run);
  // The counter's rate, the CPU and the caches stand here at the top level as well as in "host",
  // from the same fields, so the two places agree.
  fputs(" \"tsc_hz\": ", out);
  WriteNumber(out, run->tscHz);
  fputs(", \"cpu\": ", out);
  WriteString(out, run->cpu);
  // blends_per_run is a literal in the format and not read from the run: it has to change along
  // with the number of blends in a run.
  fprintf(out,
          ", \"threads\": %d, \"repeat\": %d, \"blends_per_run\": 100,\n"
          " \"caches\": ",
          run->threads, run->repeat);
  WriteCaches(out, run->caches);
  fprintf(out,
          ",\n \"dispatch\": {\"isa\": \"%s\", \"stream_above_bytes\": %zu, "
          "\"cache_per_thread_bytes\": %zu, \"stream_share_of_cache\": ",
          run->dispatchIsa, run->streamAbove, run->cachePerThread);
  WriteNumber(out, run->streamRule.shareOfCache);
  fprintf(out, ", \"l3_shared_by\": %d, \"calibration\": ",
          RuleL3SharedBy(g_blendCaches, &run->streamRule));
  // Null says that no file supplied the rule.
  if (run->ruleFile)
    WriteString(out, run->ruleFile);
  else
    fputs("null", out);
  fprintf(out, ", \"hypervisor\": %s", run->hypervisor ? "true" : "false");
  fprintf(out,
          "},\n \"port_limit\": {\"bytes_per_cycle\": %d, "
          "\"core_cycles_per_tick\": ",
          run->portVectorBytes);
  WriteNumber(out, run->coreCyclesPerTick);
  fputs(", \"ticks_per_byte\": ", out);
  WriteNumber(out, run->portTicksPerByte);
  fprintf(out,
          ", \"cores\": %d, \"how\": \"two loads and one store of "
          "bytes_per_cycle per core cycle on each of cores; the core clock "
          "timed with a chain of 1e8 dependent adds against the %s\"},\n "
          "\"results\": [\n",
          PortLimitCores(run), CounterName());
  // One flag for both loops, so the comma also falls between the last entry of a size and the
  // first of the next, and none follows the last result.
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
  fputs("]}\n", out);
  // The error flag stays set once a write has failed, so this one test covers all the writes
  // above.
  return !ferror(out);
}
