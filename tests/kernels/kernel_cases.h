#pragma once

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/blend_dispatch.h"

// Every kernel in the dispatch table that this CPU runs, plain and
// streaming, by name, and the roofline loops beside them.
struct KernelCase {
  std::string name;  // "avx2-stream", "avx2-roofline"
  int level;         // its row in g_blendIsas
  BlendBytesFn kernel;
  bool orsBytes;  // a roofline loop: dst = src1 | src2
};

// A set this CPU cannot run has no cases at all, rather than cases that
// skip: one line on stderr says which, once. The dispatch tests make sure
// the dispatcher never picks such a set.
inline bool Registered(int level) {
  static bool told[64];
  if (g_blendIsas[level]->supported()) return true;
  if (!told[level])
    fprintf(stderr, "kernel cases: %s not registered: this CPU lacks it\n",
            g_blendIsas[level]->name);
  told[level] = true;
  return false;
}

inline std::vector<KernelCase> AllKernels() {
  std::vector<KernelCase> cases;
  for (int i = 0; i < g_blendIsaCount; i++) {
    if (!Registered(i)) continue;
    const BlendIsa* isa = g_blendIsas[i];
    cases.push_back({isa->name, i, isa->blend, false});
    if (isa->blendStream)
      cases.push_back(
          {std::string(isa->name) + "-stream", i, isa->blendStream, false});
  }
  return cases;
}

inline std::vector<KernelCase> AllRooflines() {
  std::vector<KernelCase> cases;
  for (int i = 0; i < g_blendIsaCount; i++) {
    if (!Registered(i)) continue;
    const BlendIsa* isa = g_blendIsas[i];
    std::string name = isa->name;
    if (isa->roofline)
      cases.push_back({name + "-roofline", i, isa->roofline, true});
    if (isa->rooflineStream)
      cases.push_back(
          {name + "-roofline-stream", i, isa->rooflineStream, true});
  }
  return cases;
}

inline void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

inline std::string KernelCaseName(
    const testing::TestParamInfo<KernelCase>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

// The dispatch point blends through the kernel it chose, on one thread and
// on several, exactly as the byte loop does.
inline void ExpectDispatchBlendsExactly(void) {
  uint8_t a[300], b[300], blended[300], got[300];
  for (int i = 0; i < 300; i++) {
    a[i] = (uint8_t)(i * 7);
    b[i] = (uint8_t)(i * 11 + 3);
  }
  BlendBytesByteLoop(blended, a, b, sizeof blended);
  for (int threads : {1, 3}) {
    memset(got, 0, sizeof got);
    BlendBytes(got, a, b, sizeof got, threads);
    EXPECT_EQ(memcmp(got, blended, sizeof got), 0) << threads;
  }
}
