#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "bench/limits/port_ceiling.h"
#include "bench/measure/measure.h"
#include "blend/timed_blend.h"
#include "kernels/blend_dispatch.h"
#include "kernels/blend_threaded.h"

enum { kMaxBenchNotes = 16, kBenchNoteSize = 160 };

// The JSON report's layout, which --compare checks: raised whenever a key
// it reads changes meaning or goes.
enum { kReportFormat = 1 };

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

  uint64_t memoryBytes;  // physical memory, 0 when unknown
  char os[128];          // the system and its kernel, as DescribeSystem says
  char kernel[128];
  int threads;
  int repeat;
  int offset;  // every plane this many bytes past a 64-byte line
  int wide;    // 1 with --wide: the table's every column
  int cold;    // 1 with --cold: each run on a result plane never touched
  // With --pin, the CPU of each thread, the caller's first; null without.
  const int* pinnedCpus;
  int pinnedCount;
  // The two images blended, or null for synthetic pairs.
  const char* images[2];
  // What the dispatcher runs here, its caches (the one description of them
  // every report uses) and where it streams.
  BlendChoice choice;
  // The load and store ports' limit, for one core (PortLimitTicks spreads
  // it over the threads): what bare loops of the widest vectors sustain
  // (port, whose ticksPerByte is portTicksPerByte), beside the nominal two
  // loads and one store of portVectorBytes a core cycle of the widest set
  // the kernels run (portIsa), at the core clock measured.
  PortCeiling port;
  const char* portIsa;
  int portVectorBytes;
  double coreCyclesPerTick;  // the faster of the two readings
  double coreCyclesBefore;   // read before the sizes
  double coreCyclesAfter;    // and after them
  double portTicksPerByte;
  double portNominalTicksPerByte;
  // The memory's limit for the threads asked, measured with memoryLoop
  // (MemoryLimit): ticks per result byte, 0 when it was not measured (no
  // size beyond the caches). Its median is set against the kernels'.
  BlendBytesFn memoryLoop;
  double memoryTicksPerByte;  // the median run's
  double memoryBestTicksPerByte;
  double memoryWorstTicksPerByte;
  double memorySpread;  // as an entry's, NAN when not measured
  int memoryRuns;
  size_t memoryArrayBytes;
  // How busy the machine was before and after the sizes (ReadMachineLoad);
  // NAN where the system offers nothing.
  double loadBefore;
  double loadAfter;
  // What was asked for and could not be measured, one line each.
  char notes[kMaxBenchNotes][kBenchNoteSize];
  int noteCount;
} BenchRun;

inline const BenchResult* ResultAt(const BenchRun* run, int size, int entry) {
  return &run->results[size * run->entryCount + entry];
}

// The cores a blend of bytes shares out: one per thread the threaded driver
// runs it on, as far as there are CPUs.
inline int PortLimitCores(const BenchRun* run, double bytes) {
  int cores = ThreadedBands((size_t)bytes, run->threads);
  if (run->logicalCpus > 0 && cores > run->logicalCpus)
    cores = run->logicalCpus;
  return cores > 0 ? cores : 1;
}

// One core's port limit at r's size, ticks per result byte: the loop timed
// by turns with the entries there, or else the one measured at the start.
inline double PortTicksPerByteAt(const BenchRun* run, const BenchResult* r) {
  return r->portTicksPerByte > 0 ? r->portTicksPerByte : run->portTicksPerByte;
}

// The ticks a limit of ticksPerByte for one core allows for one run at r's
// size: each core's ports work on their own band.
inline double CoreLimitTicks(const BenchRun* run, const BenchResult* r,
                             double ticksPerByte) {
  double bytes = (double)r->width * (double)r->height * 4;
  return ticksPerByte / PortLimitCores(run, bytes) * bytes * (int)kBlendRepeat;
}

inline double PortLimitTicks(const BenchRun* run, const BenchResult* r) {
  return CoreLimitTicks(run, r, PortTicksPerByteAt(run, r));
}

// The port limit's ticks over r's median: 1 is as fast as the ports allow.
inline double VsPortLimit(const BenchRun* run, const BenchResult* r) {
  double ticks = r->ticksMedian > 0 ? (double)r->ticksMedian : 1.0;
  return PortTicksPerByteAt(run, r) > 0 ? PortLimitTicks(run, r) / ticks : NAN;
}

// Bytes both sources and the result occupy.
inline double WorkingSetBytes(const BenchResult* r) {
  return 3.0 * (double)r->width * (double)r->height * 4;
}

// Whether r's working set is larger than the largest cache, where the
// memory limit is the one that holds.
inline int BeyondTheCaches(const BenchRun* run, const BenchResult* r) {
  return WorkingSetBytes(r) > (double)run->choice.caches[2].bytes;
}

// The ticks the memory limit allows for one run at r's size.
inline double MemoryLimitTicks(const BenchRun* run, const BenchResult* r) {
  return run->memoryTicksPerByte * (double)r->width * (double)r->height * 4 *
         (int)kBlendRepeat;
}

// The memory limit's ticks over r's median, beyond the caches; NAN within
// them or when it was not measured.
inline double VsMemoryLimit(const BenchRun* run, const BenchResult* r) {
  if (run->memoryTicksPerByte <= 0 || !BeyondTheCaches(run, r)) return NAN;
  double ticks = r->ticksMedian > 0 ? (double)r->ticksMedian : 1.0;
  return MemoryLimitTicks(run, r) / ticks;
}

// The instruction set the dispatcher runs.
inline const char* DispatchIsa(const BenchRun* run) {
  return g_blendIsas[run->choice.level]->name;
}

// The table, to out.
void PrintBenchTable(const BenchRun* run, FILE* out);

// The results as one JSON object. Returns 1, or 0 when writing failed.
int WriteBenchJson(const BenchRun* run, FILE* out);

// An SVG line plot of ticks per byte against working set, with the spread of
// the runs and the dispatcher's streaming threshold. Returns 1, or 0 when
// writing failed.
int WriteBenchPlot(const BenchRun* run, FILE* out);

// text in lines of at most 80 columns, broken at spaces, from column on
// and the lines after the first indented by indent.
void PrintWrapped(FILE* out, const char* text, int column, int indent);

// "12 KiB", "3.5 MiB": a byte count for people.
void FormatBytes(double bytes, char* text, size_t size);

// "2.445 GHz", "62.50 MHz": a counter's rate with decimals decimals. ARM's
// generic timer runs at tens of MHz, the TSC at GHz.
void FormatHz(double hz, int decimals, char* text, size_t size);
