#include "kernels/cpu_features.h"

#include <cstring>

#include "kernels/blend_bytes.h"

uint64_t ReadSavedStateMask(void) {
  unsigned regs[4];
  CpuidLeaf(1, 0, regs);
  const unsigned kOsxsave = 1u << 27;
  if (!(regs[2] & kOsxsave)) return 0;
  return ReadXcr0();
}

static const X86Features* g_pretended;

X86Features ReadX86Features(void) {
  if (g_pretended) return *g_pretended;
  unsigned leaf1[4], leaf7[4];
  CpuidLeaf(1, 0, leaf1);
  CpuidLeaf(7, 0, leaf7);
  return {leaf1[2], leaf1[3], leaf7[1], ReadSavedStateMask()};
}

void PretendX86Features(const X86Features* features) { g_pretended = features; }

int Sse2Supported(void) { return (ReadX86Features().leaf1Edx >> 26) & 1; }

// The CPU must have the instructions and the OS must save their registers
// on a context switch (XCR0), or they would be corrupted under us: the XMM
// and YMM halves (bits 1 and 2) for AVX2, with the opmasks, the ZMM upper
// halves and ZMM16-31 (bits 5, 6 and 7) for AVX-512.
static const uint64_t kYmmState = 0x6, kZmmState = 0xE6;

int Avx2Supported(void) {
  X86Features f = ReadX86Features();
  const unsigned kAvx = 1u << 28, kAvx2 = 1u << 5;
  return (f.leaf1Ecx & kAvx) && (f.leaf7Ebx & kAvx2) &&
         (f.savedState & kYmmState) == kYmmState;
}

int Avx512Supported(void) {
  X86Features f = ReadX86Features();
  const unsigned kF = 1u << 16, kBw = 1u << 30;
  return (f.leaf7Ebx & kF) && (f.leaf7Ebx & kBw) &&
         (f.savedState & kZmmState) == kZmmState;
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
