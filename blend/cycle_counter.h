#pragma once

#include <cstdint>

// The processor's time-stamp counter (on 64-bit ARM the generic timer's
// virtual count), as one raw 64-bit tick count.
uint64_t ReadCycleCounter(void);

// The distance between two counter reads, whichever came out larger.
uint64_t CounterDistance(uint64_t t0, uint64_t t1);
