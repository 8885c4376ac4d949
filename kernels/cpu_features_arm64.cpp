#include <sys/auxv.h>

#include <cstdint>
#include <cstdio>

#include "kernels/blend_bytes.h"
#include "kernels/cpu_features.h"

// On 64-bit ARM Linux the kernel says what the CPU can run in the auxiliary
// vector's AT_HWCAP; it clears SVE there unless it also saves the SVE
// registers, so the bit covers both.
int NeonSupported(void) { return getauxval(AT_HWCAP) & HWCAP_ASIMD ? 1 : 0; }

int SveSupported(void) { return getauxval(AT_HWCAP) & HWCAP_SVE ? 1 : 0; }

// ARM CPUs carry no brand string; MIDR_EL1 names the maker and the part.
// Linux lets user space read it (trapping the read) when AT_HWCAP has CPUID.
void ReadCpuBrand(char* name, size_t size) {
  if (size == 0) return;
  name[0] = '\0';
  if (!(getauxval(AT_HWCAP) & HWCAP_CPUID)) return;
  uint64_t midr;
  __asm__ volatile("mrs %0, midr_el1" : "=r"(midr));
  snprintf(name, size, "ARM implementer 0x%02x part 0x%03x r%up%u",
           (unsigned)(midr >> 24) & 0xFF, (unsigned)(midr >> 4) & 0xFFF,
           (unsigned)(midr >> 20) & 0xF, (unsigned)midr & 0xF);
}
