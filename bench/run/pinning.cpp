/*
 * Lists the CPUs this process may use, checks that there is one for each thread, then has
 * PinThreadedCrew bind them in that order.
 */
#include "bench/run/pinning.h"

#include <cstdio>

#include "kernels/blend_threaded.h"
#include "kernels/thread_pin.h"

enum { kMaxPinned = 1024 };

static int g_cpus[kMaxPinned];

int PinBenchThreads(int threads) {
  int allowed = ListAllowedCpus(g_cpus, kMaxPinned);
  if (allowed == 0) {
    fprintf(stderr,
            "avgblend-bench: --pin: the system does not say which "
            "CPUs this process may run on\n");
    return 0;
  }
  if (threads > allowed) {
    fprintf(stderr,
            "avgblend-bench: --pin: %d threads, but this process may run on "
            "%d CPU%s\n",
            threads, allowed, allowed == 1 ? "" : "s");
    return 0;
  }
  if (!PinThreadedCrew(g_cpus, threads)) {
    fprintf(stderr,
            "avgblend-bench: --pin: the system refused to bind a "
            "thread to its CPU\n");
    return 0;
  }
  return threads;
}

// Only the first entries, one per pinned thread, name pinned CPUs; any after them are merely
// allowed.
const int* PinnedCpus(void) { return g_cpus; }
