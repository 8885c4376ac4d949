#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "bench/measure.h"
#include "blend/timed_blend.h"
#include "kernels/blend_dispatch.h"

enum { kMaxBenchNotes = 16, kBenchNoteSize = 160 };

// Everything one bench run found, for the reports.
typedef struct BenchRun {
  const BenchEntry* entries;
  int entryCount;
  const BenchResult* results;  // sizeCount rows of entryCount, size by size
  int sizeCount;
  const char* version;  // avgblend-bench's
  char date[24];        // when the run started, ISO 8601 UTC
  double tscHz;
  char cpu[64];
  int cores;        // physical cores, 0 when unknown
  int logicalCpus;  // CPUs online, 0 when unknown
  int threads;
  int repeat;
  size_t caches[3];         // L1d, L2, L3 bytes; 0 when unknown
  const char* dispatchIsa;  // what BlendBytes runs on this machine
  size_t streamAbove;       // and the working set from which it streams
  size_t cachePerThread;    // the cache each of the threads can use
  StreamRule streamRule;    // the rule both come from
  const char* ruleFile;     // where it was read, or null: the CPU's word
  int hypervisor;           // 1 when CPUID says a hypervisor runs us
  // The load and store ports' limit of the dispatcher's instruction set:
  // vectorBytes of result per core cycle, at the core clock measured; for
  // one core (PortLimitTicksPerRunByte spreads it over the threads).
  int portVectorBytes;
  double coreCyclesPerTick;
  double portTicksPerByte;
  // What was asked for and could not be measured, one line each.
  char notes[kMaxBenchNotes][kBenchNoteSize];
  int noteCount;
} BenchRun;

inline const BenchResult* ResultAt(const BenchRun* run, int size, int entry) {
  return &run->results[size * run->entryCount + entry];
}

// The cores the bands of a run share out: one per thread, as far as there
// are CPUs.
inline int PortLimitCores(const BenchRun* run) {
  int cores = run->threads;
  if (run->logicalCpus > 0 && cores > run->logicalCpus)
    cores = run->logicalCpus;
  return cores > 0 ? cores : 1;
}

// The port limit's ticks per result byte for the run: each core's ports
// work on its own band.
inline double PortLimitTicksPerRunByte(const BenchRun* run) {
  return run->portTicksPerByte / PortLimitCores(run);
}

// The ticks the port limit allows for one run at r's size.
inline double PortLimitTicks(const BenchRun* run, const BenchResult* r) {
  return PortLimitTicksPerRunByte(run) * (double)r->width * (double)r->height *
         4 * (int)kBlendRepeat;
}

// The port limit's ticks over r's median: 1 is as fast as the ports allow.
inline double VsPortLimit(const BenchRun* run, const BenchResult* r) {
  double ticks = r->ticksMedian > 0 ? (double)r->ticksMedian : 1.0;
  return run->portTicksPerByte > 0 ? PortLimitTicks(run, r) / ticks : NAN;
}

// Bytes both sources and the result occupy.
inline double WorkingSetBytes(const BenchResult* r) {
  return 3.0 * (double)r->width * (double)r->height * 4;
}

// The rule the dispatcher streams by, in a sentence or two: its share of the
// cache, how many threads share one L3 and on whose word (ruleFile's, or the
// CPU's when it is null), and under a hypervisor without a file, how to
// measure it.
void PrintStreamRule(FILE* out, const StreamRule* rule, const char* ruleFile,
                     int hypervisor);

// The table, to out.
void PrintBenchTable(const BenchRun* run, FILE* out);

// The results as one JSON object. Returns 1, or 0 when writing failed.
int WriteBenchJson(const BenchRun* run, FILE* out);

// An SVG line plot of ticks per byte against working set, with the spread of
// the runs and the dispatcher's streaming threshold. Returns 1, or 0 when
// writing failed.
int WriteBenchPlot(const BenchRun* run, FILE* out);

// "12 KiB", "3.5 MiB": a byte count for people.
void FormatBytes(double bytes, char* text, size_t size);

// "2.445 GHz", "62.50 MHz": a counter's rate with decimals decimals. ARM's
// generic timer runs at tens of MHz, the TSC at GHz.
void FormatHz(double hz, int decimals, char* text, size_t size);
