#pragma once

#include "bench/measure/measure.h"
#include "bench/report/report.h"
#include "kernels/blend_dispatch.h"

enum { kMaxBenchEntries = 32 };

// What the run times, in the order of its table.
extern BenchEntry g_entries[kMaxBenchEntries];
extern int g_entryCount;

void AddEntry(const char* name, int kind, BlendBytesFn blend);

// Our kernels: every one the CPU can run for "all", or the one named.
int AddKernels(const char* wanted, BenchRun* run);

void AddPeers(BenchRun* run);

// The widest set this CPU runs that has the loop: the roofline's and the
// memory limit's.
const BlendIsa* WidestLoop(int level);
