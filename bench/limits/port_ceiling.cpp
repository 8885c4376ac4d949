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

// A vector core that has been idle runs vector code slowly for its first
// milliseconds; the loops run untimed for this long first.
static const double kWarmTicks = 20e6;

static double BestTicks(const PortLoops* loops, int which, uint8_t* d,
                        const uint8_t* a, const uint8_t* b) {
  double best = 0;
  volatile uint8_t sink = 0;
  for (int t = 0; t < kTries; t++) {
    uint64_t t0 = ReadCycleCounter();
    if (which == 0)
      sink = loops->loads(a, b, kPlane, kPasses);
    else if (which == 1)
      loops->stores(d, kPlane, kPasses);
    else
      loops->both(d, a, b, kPlane, kPasses);
    double ticks = (double)CounterDistance(t0, ReadCycleCounter());
    if (best == 0 || ticks < best) best = ticks;
  }
  (void)sink;
  return best;
}

void MeasurePortCeiling(PortCeiling* ceiling) {
  memset(ceiling, 0, sizeof *ceiling);
  PortLoops loops = WidestPortLoops();
  ceiling->isa = loops.isa;
  ceiling->vectorBytes = loops.vectorBytes;
  PlaneSet planes;
  void* block = AllocBenchPlanes(kPlane, 0, &planes);
  if (loops.both == nullptr || block == nullptr) {
    FreeBenchPlanes(block);
    return;
  }
  uint8_t* d = planes.dst;
  const uint8_t* a = planes.src1;
  const uint8_t* b = planes.src2;
  memset(d, 0, kPlane);
  memset((uint8_t*)a, 1, kPlane);
  memset((uint8_t*)b, 2, kPlane);
  uint64_t start = ReadCycleCounter();
  while ((double)CounterDistance(start, ReadCycleCounter()) < kWarmTicks)
    loops.both(d, a, b, kPlane, 100);
  double vectors = (double)kPasses * (double)(kPlane / loops.vectorBytes);
  double loads = BestTicks(&loops, 0, d, a, b);
  double stores = BestTicks(&loops, 1, d, a, b);
  double both = BestTicks(&loops, 2, d, a, b);
  ceiling->loadTicks = loads / (2 * vectors);
  ceiling->storeTicks = stores / vectors;
  ceiling->bothTicks = both / (2 * vectors);
  ceiling->ticksPerByte = both / ((double)kPasses * (double)kPlane);
  FreeBenchPlanes(block);
}

double AccessesPerCycle(double ticks, double coreCyclesPerTick) {
  return ticks > 0 && coreCyclesPerTick > 0 ? 1 / (ticks * coreCyclesPerTick)
                                            : 0;
}
