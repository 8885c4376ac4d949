#pragma once

#include <cstddef>
#include <cstdint>

// What the processor reports about itself: through CPUID and XGETBV on x86
// (cpu_features.cpp), through the kernel's AT_HWCAP and MIDR_EL1 on 64-bit
// ARM (cpu_features_arm64.cpp).

// x86 only. Fills regs with eax, ebx, ecx, edx of CPUID leaf/subleaf.
// Returns 1, or 0 with regs zeroed when the CPU does not have that leaf.
int CpuidLeaf(unsigned leaf, unsigned subleaf, unsigned regs[4]);

// x86 only. XGETBV's XCR0; faults unless the OS has enabled XSAVE, which
// CPUID leaf 1 says (OSXSAVE).
uint64_t ReadXcr0(void);

// x86 only. XCR0, the register states the operating system saves and
// restores across context switches; 0 when the OS has not enabled XSAVE,
// since reading it then faults.
uint64_t ReadSavedStateMask(void);

// x86 only. What CPUID and XGETBV say about the instruction sets the
// kernels use: leaf 1's ECX and EDX, leaf 7's EBX, and XCR0.
typedef struct X86Features {
  unsigned leaf1Ecx;
  unsigned leaf1Edx;
  unsigned leaf7Ebx;
  uint64_t savedState;
} X86Features;

// x86 only. This CPU's answers, or those PretendX86Features put in their
// place; Sse2Supported, Avx2Supported and Avx512Supported read them here.
X86Features ReadX86Features(void);

// x86 only, for tests: answers of another CPU from here on, or this CPU's
// again for null. Call while no blending thread runs.
void PretendX86Features(const X86Features* features);

// The processor's brand string, trimmed, into name of size bytes (on ARM the
// maker and part from MIDR_EL1); an empty string when the CPU has none.
void ReadCpuBrand(char* name, size_t size);
