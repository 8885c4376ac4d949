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

// One letter per call, in order: 'r' a counter read, 'b' a kernel call.
std::string g_calls;
// What the stand-in counter returns, one value per read.
std::vector<uint64_t> g_counts;
size_t g_reads = 0;

// The run under test: its images and planes, and what each counter read
// found them holding.
const PlaneSet* g_planes = nullptr;
const BYTE* g_image1 = nullptr;
const BYTE* g_image2 = nullptr;
std::vector<BYTE> g_before1;
size_t g_plane = 0;
LONG g_width = 0, g_height = 0;
struct Seen {
  bool sourcesCopied;  // both source planes hold the images' pixels
  bool resultBlended;  // the result plane holds the blend
  bool image1Intact;   // the first image is not yet overwritten
};
std::vector<Seen> g_seen;
bool g_kernelArgsRight = true;

bool PlaneHolds(const BYTE* plane, const std::vector<BYTE>& want) {
  return plane != nullptr && memcmp(plane, want.data(), want.size()) == 0;
}

std::vector<BYTE> Blend(const BYTE* a, const BYTE* b, size_t n) {
  std::vector<BYTE> out(n);
  for (size_t i = 0; i < n; i++) out[i] = (BYTE)(a[i] / 2 + b[i] / 2);
  return out;
}

}  // namespace

extern "C" {
uint64_t __wrap__Z16ReadCycleCounterv(void) {
  g_calls += 'r';
  std::vector<BYTE> image2(g_image2, g_image2 + g_plane);
  std::vector<BYTE> blend = Blend(g_before1.data(), g_image2, g_plane);
  g_seen.push_back({PlaneHolds(g_planes->src1, g_before1) &&
                        PlaneHolds(g_planes->src2, image2),
                    PlaneHolds(g_planes->dst, blend),
                    memcmp(g_image1, g_before1.data(), g_plane) == 0});
  return g_reads < g_counts.size() ? g_counts[g_reads++] : 0;
}

void __wrap__Z11BlendPlanesPK8PlaneSetii(const PlaneSet* planes, LONG width,
                                         LONG height) {
  g_calls += 'b';
  if (planes != g_planes || width != g_width || height != g_height) {
    g_kernelArgsRight = false;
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
    const LONG width = 8, height = 3;
    g_width = width;
    g_height = height;
    g_plane = width * height * 4;
    std::vector<BYTE> image1(g_plane), image2(g_plane);
    for (size_t i = 0; i < g_plane; i++) {
      image1[i] = (BYTE)(i * 29 + 7);
      image2[i] = (BYTE)(250 - i * 5);
    }
    g_before1 = image1;
    g_image1 = image1.data();
    g_image2 = image2.data();
    PlaneSet planes = {nullptr, nullptr, nullptr};
    g_planes = &planes;
    g_calls.clear();
    g_seen.clear();
    g_counts = {c.t0, c.t1};
    g_reads = 0;
    g_kernelArgsRight = true;

    BYTE* area = nullptr;
    testing::internal::CaptureStdout();
    int ok = RunTimedBlend(image1.data(), image2.data(), width, height, &planes,
                           &area);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);

    EXPECT_EQ(g_calls, "r" + std::string(100, 'b') + "r");
    EXPECT_TRUE(g_kernelArgsRight);
    EXPECT_EQ(out, c.printed);
    ASSERT_EQ(g_seen.size(), 2u);
    // The copies come before the span, the write-back after it.
    EXPECT_TRUE(g_seen[0].sourcesCopied);
    EXPECT_TRUE(g_seen[1].resultBlended);
    EXPECT_TRUE(g_seen[1].image1Intact);
    EXPECT_EQ(image1, Blend(g_before1.data(), image2.data(), g_plane));
    _aligned_free(area);
  }
}

}  // namespace
