#include <cpuid.h>

#include "kernels/cpu_features.h"

// The two instructions that ask the CPU, in a file of their own: calls from
// the other files then go through the linker, where a test's stand-ins
// (--wrap) can answer for a CPU other than this one.

int CpuidLeaf(unsigned leaf, unsigned subleaf, unsigned regs[4]) {
  // __get_cpuid_count checks the leaf against the CPU's highest basic or
  // extended leaf; asking beyond it returns another leaf's data on Intel.
  if (!__get_cpuid_count(leaf, subleaf, &regs[0], &regs[1], &regs[2],
                         &regs[3])) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return 0;
  }
  return 1;
}

uint64_t ReadXcr0(void) {
  unsigned lo, hi;
  // Spelled as the instruction so no target attribute is needed for it.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return ((uint64_t)hi << 32) | lo;
}
