#pragma once

#include <cstdio>

#include "bench/compare/compare.h"
#include "platform/platform.h"

enum { kMaxBenchSizes = 64 };

typedef struct BenchSize {
  LONG width;
  LONG height;
} BenchSize;

// What the command line asks for.
typedef struct BenchOptions {
  const char* image1;  // both null for synthetic pairs
  const char* image2;
  BenchSize sizes[kMaxBenchSizes];
  int sizeCount;       // 0: the default sweep (or the images' size)
  const char* kernel;  // a kernel name or "all"
  int threads;
  int repeat;
  int limitArrayMib;  // --limit-arrays: the memory limit's, 0: default
  int offset;         // --offset: each plane this far past a 64-byte line
  int peers;          // 1 with --peers
  int wide;           // 1 with --wide: the table's every column
  int pin;            // 1 with --pin: a thread a CPU
  int cold;           // 1 with --cold: a fresh result plane each run
  const char* jsonPath;
  const char* plotPath;
  int compare;  // 1 with --compare: the reports side by side instead
  const char* reports[kMaxCompareReports];
  int reportCount;
  int help;     // 1 with --help: print the usage and stop
  int version;  // 1 with --version: print the version and stop
} BenchOptions;

// Fills options from argv. Returns 1, or 0 after printing one line that says
// what is wrong to stderr.
int ParseBenchOptions(int argc, char** argv, BenchOptions* options);

// The usage text, to out.
void PrintBenchUsage(FILE* out);

// The sizes measured without images or --size: from a working set that fits
// in the first-level cache to several times a large last-level cache.
int DefaultBenchSizes(BenchSize* sizes);
