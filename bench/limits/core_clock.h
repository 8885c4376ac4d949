#pragma once

// The core's clock against the time-stamp counter, which ticks at a fixed
// rate whatever the core runs at.

// Core cycles per counter tick: a chain of 1e8 dependent register adds, one
// cycle each, timed with the counter; the fastest of three tries.
double MeasureCoreCyclesPerTick(void);

// The fewest ticks per result byte that a core with two loads and one store
// of vectorBytes per cycle allows: the load and store ports' limit.
double PortLimitTicksPerByte(int vectorBytes, double coreCyclesPerTick);
