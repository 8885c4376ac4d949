// What the printed figure measures. This binary is linked with --wrap for
// ReadCycleCounter and BlendPlanes, so the timed run's counter reads get the
// values a test chooses and its kernel calls are counted, in the order they
// happen, before the real kernel runs.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blend/timed_blend.h"

extern "C" {
uint64_t __real__Z16ReadCycleCounterv(void);
void __real__Z11BlendPlanesPK8PlaneSetii(const PlaneSet* planes, LONG width,
                                         LONG height);
}

namespace {

// What a counter read found.
struct Seen {
  bool sourcesCopied;  // both source planes hold the images' pixels
  bool resultBlended;  // the result plane holds the blend
  bool firstIntact;    // the first image is not yet overwritten
};

// The run under test, as the stand-ins see it.
struct WatchedRun {
  const PlaneSet* planes = nullptr;
  std::vector<BYTE> first, second;  // the images' pixels
  std::vector<BYTE> firstBefore;
  LONG width = 0, height = 0;
  std::vector<uint64_t> counts;  // what each counter read returns
  std::string calls;       // in order: 'r' a counter read, 'b' a kernel call
  std::vector<Seen> seen;  // at each counter read
  bool kernelArgsRight = true;
};

WatchedRun g_run;

bool PlaneHolds(const BYTE* plane, const std::vector<BYTE>& want) {
  return plane != nullptr && memcmp(plane, want.data(), want.size()) == 0;
}

std::vector<BYTE> Blend(const std::vector<BYTE>& a,
                        const std::vector<BYTE>& b) {
  std::vector<BYTE> out(a.size());
  for (size_t i = 0; i < a.size(); i++) out[i] = (BYTE)(a[i] / 2 + b[i] / 2);
  return out;
}

}  // namespace

extern "C" {
uint64_t __wrap__Z16ReadCycleCounterv(void) {
  WatchedRun& r = g_run;
  size_t read = r.seen.size();
  r.calls += 'r';
  r.seen.push_back({PlaneHolds(r.planes->src1, r.firstBefore) &&
                        PlaneHolds(r.planes->src2, r.second),
                    PlaneHolds(r.planes->dst, Blend(r.firstBefore, r.second)),
                    r.first == r.firstBefore});
  return read < r.counts.size() ? r.counts[read] : 0;
}

void __wrap__Z11BlendPlanesPK8PlaneSetii(const PlaneSet* planes, LONG width,
                                         LONG height) {
  g_run.calls += 'b';
  if (planes != g_run.planes || width != g_run.width ||
      height != g_run.height) {
    g_run.kernelArgsRight = false;
  }
  __real__Z11BlendPlanesPK8PlaneSetii(planes, width, height);
}
}

namespace {

TEST(TimedRun, TheCounterReadsSurroundTheHundredBlendsAndNothingElse) {
  const struct {
    const char* label;
    uint64_t t0, t1;
    const char* printed;
  } cases[] = {
      {"second read larger", 1000, 1000 + 123456789, "counter= 123456789\n"},
      {"second read smaller", 5000, 200, "counter= 4800\n"},
      {"far apart", 3, UINT64_MAX, "counter= 18446744073709551612\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PlaneSet planes = {nullptr, nullptr, nullptr};
    g_run = WatchedRun();
    WatchedRun& r = g_run;
    r.planes = &planes;
    r.width = 8;
    r.height = 3;
    size_t plane = r.width * r.height * 4;
    for (size_t i = 0; i < plane; i++) {
      r.first.push_back((BYTE)(i * 29 + 7));
      r.second.push_back((BYTE)(250 - i * 5));
    }
    r.firstBefore = r.first;
    r.counts = {c.t0, c.t1};

    BYTE* area = nullptr;
    testing::internal::CaptureStdout();
    int ok = RunTimedBlend(r.first.data(), r.second.data(), r.width, r.height,
                           &planes, &area);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);

    EXPECT_EQ(r.calls, "r" + std::string(100, 'b') + "r");
    EXPECT_TRUE(r.kernelArgsRight);
    EXPECT_EQ(out, c.printed);
    ASSERT_EQ(r.seen.size(), 2u);
    // The copies come before the span, the write-back after it.
    EXPECT_TRUE(r.seen[0].sourcesCopied);
    EXPECT_TRUE(r.seen[1].resultBlended);
    EXPECT_TRUE(r.seen[1].firstIntact);
    EXPECT_EQ(r.first, Blend(r.firstBefore, r.second));
    _aligned_free(area);
  }
}

}  // namespace
