#include "bench/limits/core_clock.h"

#include <cstdint>

#include "blend/cycle_counter.h"

static const int kAddsPerStep = 10;
static const long kSteps = 10000000;

static double TimeAddChain(void) {
  // Register-wide: 32-bit x86 has no register for a 64-bit operand.
  uintptr_t sum = 0, one = 1;
  long steps = kSteps;
  uint64_t t0 = ReadCycleCounter();
  // Each add waits for the one before; a register operand, not an
  // immediate, so no renamer can fold them. The loop's own decrement and
  // branch run beside the chain.
#if defined(__aarch64__)
  __asm__ volatile(
      "1:\n\t"
      "add %0, %0, %2\n\tadd %0, %0, %2\n\tadd %0, %0, %2\n\t"
      "add %0, %0, %2\n\tadd %0, %0, %2\n\tadd %0, %0, %2\n\t"
      "add %0, %0, %2\n\tadd %0, %0, %2\n\tadd %0, %0, %2\n\t"
      "add %0, %0, %2\n\t"
      "subs %1, %1, #1\n\t"
      "b.ne 1b"
      : "+r"(sum), "+r"(steps)
      : "r"(one)
      : "cc");
#else
  __asm__ volatile(
      "1:\n\t"
      "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
      "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
      "add %2, %0\n\tadd %2, %0\n\t"
      "dec %1\n\t"
      "jnz 1b"
      : "+r"(sum), "+r"(steps)
      : "r"(one)
      : "cc");
#endif
  uint64_t t1 = ReadCycleCounter();
  return (double)kAddsPerStep * kSteps / (double)CounterDistance(t0, t1);
}

double MeasureCoreCyclesPerTick(void) {
  double best = 0;
  for (int round = 0; round < 3; round++) {
    double rate = TimeAddChain();
    if (rate > best) best = rate;
  }
  return best;
}

double PortLimitTicksPerByte(int vectorBytes, double coreCyclesPerTick) {
  if (vectorBytes <= 0 || coreCyclesPerTick <= 0) return 0;
  // Two loads of vectorBytes and one store of them make vectorBytes of
  // result per cycle.
  return 1.0 / ((double)vectorBytes * coreCyclesPerTick);
}
