#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/blend_dispatch.h"

// Every kernel in the dispatch table, plain and streaming, by name, and the
// roofline loops beside them.
struct KernelCase {
  std::string name;  // "avx2-stream", "avx2-roofline"
  int level;         // its row in g_blendIsas
  BlendBytesFn kernel;
  bool orsBytes;  // a roofline loop: dst = src1 | src2
};

inline std::vector<KernelCase> AllKernels() {
  std::vector<KernelCase> cases;
  for (int i = 0; i < g_blendIsaCount; i++) {
    cases.push_back({g_blendIsas[i].name, i, g_blendIsas[i].blend, false});
    if (g_blendIsas[i].blendStream)
      cases.push_back({std::string(g_blendIsas[i].name) + "-stream", i,
                       g_blendIsas[i].blendStream, false});
  }
  return cases;
}

inline std::vector<KernelCase> AllRooflines() {
  std::vector<KernelCase> cases;
  for (int i = 0; i < g_blendIsaCount; i++) {
    std::string name = g_blendIsas[i].name;
    if (g_blendIsas[i].roofline)
      cases.push_back({name + "-roofline", i, g_blendIsas[i].roofline, true});
    if (g_blendIsas[i].rooflineStream)
      cases.push_back(
          {name + "-roofline-stream", i, g_blendIsas[i].rooflineStream, true});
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

// A kernel this CPU cannot run is never called. It is recorded as not run
// (test property and a line in the log) rather than passed silently; the
// dispatch test makes sure that only happens where cpuid says so.
inline bool KernelRunsHere(const KernelCase& c) {
  if (g_blendIsas[c.level].supported()) return true;
  testing::Test::RecordProperty(
      "not_run", c.name + ": this CPU lacks " + g_blendIsas[c.level].name);
  printf("[ NOT RUN  ] %s: this CPU lacks %s\n", c.name.c_str(),
         g_blendIsas[c.level].name);
  return false;
}

// The dispatch point blends through the kernel it chose, on one thread and
// on several, exactly as the byte loop does.
inline void ExpectDispatchBlendsExactly(void) {
  BYTE a[300], b[300], blended[300], got[300];
  for (int i = 0; i < 300; i++) {
    a[i] = (BYTE)(i * 7);
    b[i] = (BYTE)(i * 11 + 3);
  }
  BlendBytesByteLoop(blended, a, b, sizeof blended);
  for (int threads : {1, 3}) {
    memset(got, 0, sizeof got);
    BlendBytes(got, a, b, sizeof got, threads);
    EXPECT_EQ(memcmp(got, blended, sizeof got), 0) << threads;
  }
}
