#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum { kMaxCompareReports = 4 };  // as many as fit 80 columns side by side

// One size of a report: our fastest result there (dispatch included, peers
// and the roofline not), by its median.
typedef struct CompareSize {
  int width;
  int height;
  double workingSet;  // bytes
  double bestGbps;
  std::string bestKernel;
} CompareSize;

// What --compare takes from one JSON report.
typedef struct CompareReport {
  const char* path;
  std::string version, date, cpu, os, kernel, compiler, flags, buildType;
  std::string images[2];  // the images blended, or empty: synthetic pairs
  int cores, logicalCpus;
  double l1d, l2, l3, counterHz, memoryBytes;
  double loadBefore, loadAfter;  // NAN where the system offers none
  std::string loadHow;           // "1-minute load average"
  int threads, repeat;
  int offset;  // bytes past a 64-byte line
  std::string portIsa;
  int portCores;
  double portGbps;    // on portCores cores
  double memoryGbps;  // NAN where it was not measured
  std::vector<CompareSize> sizes;
  std::vector<std::string> kernels;  // ours, in the report's order
} CompareReport;

// Reads the bench's JSON report at path. Returns 1, or 0 after one line on
// stderr naming the file and what is wrong.
int ReadCompareReport(const char* path, CompareReport* report);

// The reports side by side, to out: each run's context, what they measured
// differently, each size's best GB/s with the ratios, the limits, and which
// run is faster where.
void PrintComparison(const CompareReport* reports, int count, FILE* out);

// --compare's whole run: 0 when all of paths were read and compared.
int RunComparison(const char* const* paths, int count);
