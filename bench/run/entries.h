#pragma once

#include "bench/measure/measure.h"
#include "bench/report/report.h"
#include "kernels/blend_dispatch.h"

enum { kMaxBenchEntries = 32 };

// What the run times, in the order of its table.
extern BenchEntry g_entries[kMaxBenchEntries];
extern int g_entryCount;

void AddEntry(const char* name, int kind, BlendBytesFn blend);

// Our kernels, the one table of their names: each instruction set's, then
// its streaming one where it has one ("avx2", "avx2-stream").
enum { kMaxOurKernels = 16 };
typedef struct OurKernel {
  char name[32];
  const BlendIsa* isa;
  BlendBytesFn blend;
} OurKernel;

int ListOurKernels(OurKernel kernels[kMaxOurKernels]);

// Their names, ", " between them.
void JoinKernelNames(char* text, size_t size);

// Our kernels: every one the CPU can run for "all", or the one named.
int AddKernels(const char* wanted, BenchRun* run);

void AddPeers(BenchRun* run);

// The widest set this CPU runs that has the loop: the roofline's and the
// memory limit's.
const BlendIsa* WidestLoop(int level);
