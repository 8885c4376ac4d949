#include "bench/limits/port_ceiling.h"

#include <cstdint>
#include <cstring>

#include "bench/limits/port_loops.h"
#include "bench/measure/bench_planes.h"
#include "blend/cycle_counter.h"

// 4 KiB a plane, placed as the kernels' planes are: the three fit any
// first-level cache with room to spare.
static const size_t kPlane = 4096;
static const long kPasses = 2000;
static const int kTries = 25;

// A sample by turns with the entries: a few tries of a tenth as many
// passes, some 20 microseconds in all on an EPYC core.
static const long kSamplePasses = 200;
static const int kSampleTries = 5;

// A vector core that has been idle runs vector code slowly for its first
// milliseconds; the loops run untimed for this long first.
static const double kWarmTicks = 20e6;

// The widest loops and their planes, the same for every measure.
static PortLoops g_loops;
static PlaneSet g_planes;
static void* g_block;

// Fills g_loops whatever it returns.
static int PreparePorts(void) {
  if (g_block) return 1;
  g_loops = WidestPortLoops();
  if (g_loops.both == nullptr) return 0;
  g_block = AllocBenchPlanes(kPlane, 0, &g_planes);
  if (g_block == nullptr) return 0;
  memset(g_planes.dst, 0, kPlane);
  memset(g_planes.src1, 1, kPlane);
  memset(g_planes.src2, 2, kPlane);
  return 1;
}

static double BestTicks(int which, long passes, int tries) {
  const PortLoops* loops = &g_loops;
  uint8_t* d = g_planes.dst;
  const uint8_t* a = g_planes.src1;
  const uint8_t* b = g_planes.src2;
  double best = 0;
  volatile uint8_t sink = 0;
  for (int t = 0; t < tries; t++) {
    uint64_t t0 = ReadCycleCounter();
    if (which == 0)
      sink = loops->loads(a, b, kPlane, passes);
    else if (which == 1)
      loops->stores(d, kPlane, passes);
    else
      loops->both(d, a, b, kPlane, passes);
    double ticks = (double)CounterDistance(t0, ReadCycleCounter());
    if (best == 0 || ticks < best) best = ticks;
  }
  (void)sink;
  return best;
}

void MeasurePortCeiling(PortCeiling* ceiling) {
  memset(ceiling, 0, sizeof *ceiling);
  int ready = PreparePorts();
  ceiling->isa = g_loops.isa;
  ceiling->vectorBytes = g_loops.vectorBytes;
  if (!ready) return;
  uint64_t start = ReadCycleCounter();
  while ((double)CounterDistance(start, ReadCycleCounter()) < kWarmTicks)
    g_loops.both(g_planes.dst, g_planes.src1, g_planes.src2, kPlane, 100);
  double vectors = (double)kPasses * (double)(kPlane / g_loops.vectorBytes);
  double loads = BestTicks(0, kPasses, kTries);
  double stores = BestTicks(1, kPasses, kTries);
  double both = BestTicks(2, kPasses, kTries);
  ceiling->loadTicks = loads / (2 * vectors);
  ceiling->storeTicks = stores / vectors;
  ceiling->bothTicks = both / (2 * vectors);
  ceiling->ticksPerByte = both / ((double)kPasses * (double)kPlane);
}

double SamplePortCeiling(void) {
  if (!PreparePorts()) return 0;
  double both = BestTicks(2, kSamplePasses, kSampleTries);
  return both / ((double)kSamplePasses * (double)kPlane);
}

double AccessesPerCycle(double ticks, double coreCyclesPerTick) {
  return ticks > 0 && coreCyclesPerTick > 0 ? 1 / (ticks * coreCyclesPerTick)
                                            : 0;
}
