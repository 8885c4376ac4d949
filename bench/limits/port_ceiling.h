#pragma once

// What one core's load and store ports sustain, measured: bare loops of the
// widest vectors this CPU runs, over planes the first-level cache holds.
// The nominal "two loads and one store a cycle" is what the ports are sold
// as; these loops say what they do. Each is timed in counter ticks, which
// AccessesPerCycle turns into core cycles at a clock measured apart.
typedef struct PortCeiling {
  const char* isa;  // the vectors': "avx512", "avx2", "sse2", "neon"
  int vectorBytes;
  double loadTicks;     // a load, loads alone (two streams)
  double storeTicks;    // a store, stores alone
  double bothTicks;     // a load, two loads and one store a vector of result
  double ticksPerByte;  // the last loop's, per result byte
} PortCeiling;

// Times the three loops (a millisecond or so each, the fastest of several
// tries) and fills ceiling; all zero where there are no vectors.
void MeasurePortCeiling(PortCeiling* ceiling);

// The last loop alone, briefly, in ticks per result byte: taken in every
// round of a size, by turns with the entries, so that a core whose other
// hyperthread the host gave to other work is set against what it did
// then. 0 where there are no vectors.
double SamplePortCeiling(void);

// Accesses a core cycle, for one of the figures above.
double AccessesPerCycle(double ticks, double coreCyclesPerTick);
