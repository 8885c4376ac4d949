#include "kernels/cpu_features.h"

#include <cpuid.h>
#include <cstring>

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

uint64_t ReadSavedStateMask(void) {
  unsigned regs[4];
  CpuidLeaf(1, 0, regs);
  const unsigned kOsxsave = 1u << 27;
  if (!(regs[2] & kOsxsave)) return 0;
  unsigned lo, hi;
  // Spelled as the instruction so no target attribute is needed for it.
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return ((uint64_t)hi << 32) | lo;
}

int RunningUnderHypervisor(void) {
  unsigned regs[4];
  CpuidLeaf(1, 0, regs);
  return (regs[2] >> 31) & 1;
}

void ReadCpuBrand(char* name, size_t size) {
  char brand[49] = {0};
  for (unsigned i = 0; i < 3; i++) {
    unsigned regs[4];
    if (!CpuidLeaf(0x80000002 + i, 0, regs)) break;
    memcpy(brand + 16 * i, regs, 16);
  }
  const char* start = brand;
  while (*start == ' ') start++;
  size_t length = strnlen(start, size - 1);
  while (length > 0 && start[length - 1] == ' ') length--;
  memcpy(name, start, length);
  name[length] = '\0';
}
