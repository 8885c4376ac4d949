#include <cstdint>

#include <gtest/gtest.h>

#include "kernels/monotonic_clock.h"
#include "kernels/narrow_probe.h"

namespace {

// Stand-in kernels whose cost per byte is programmed: the wide set's is the
// same everywhere, the narrow set's half of it from 32 to 128 KiB and
// twice it elsewhere. They only spend the time; the probe reads nothing
// they write.
void Spend(size_t bytes, double nsPer16Bytes) {
  int64_t until =
      MonotonicNanoseconds() + (int64_t)((double)(bytes / 16) * nsPer16Bytes);
  while (MonotonicNanoseconds() < until) {
  }
}

void Wide(uint8_t*, const uint8_t*, const uint8_t*, size_t bytes) {
  Spend(bytes, 4);
}

void Narrow(uint8_t*, const uint8_t*, const uint8_t*, size_t bytes) {
  Spend(bytes, bytes >= (32 << 10) && bytes <= (128 << 10) ? 2 : 8);
}

void NarrowNowhere(uint8_t*, const uint8_t*, const uint8_t*, size_t bytes) {
  Spend(bytes, 8);
}

// Faster at 64 KiB alone, as noise can make it seem.
void NarrowAtOneSize(uint8_t*, const uint8_t*, const uint8_t*, size_t bytes) {
  Spend(bytes, bytes == (64 << 10) ? 2 : 8);
}

int Always(void) { return 1; }

TEST(NarrowProbeTest, FindsTheSizesWhereTheNarrowerSetIsFaster) {
  const BlendIsa wide = {"wide", Always, 64, Wide, nullptr, nullptr, nullptr};
  const BlendIsa narrow = {"narrow", Always,  32,     Narrow,
                           nullptr,  nullptr, nullptr};
  size_t from = 0, to = 0;
  ASSERT_EQ(ProbeNarrowerRange(&wide, &narrow, 1, 1 << 20, &from, &to), 1);
  // Halfway, by ratio, between the sizes timed on either side.
  EXPECT_GT(from, 16u << 10);
  EXPECT_LE(from, 32u << 10);
  EXPECT_GT(to, 128u << 10);
  EXPECT_LE(to, 256u << 10);

  const BlendIsa slower = {"slower", Always,  32,     NarrowNowhere,
                           nullptr,  nullptr, nullptr};
  EXPECT_EQ(ProbeNarrowerRange(&wide, &slower, 1, 1 << 20, &from, &to), 0);
  const BlendIsa once = {"once",  Always,  32,     NarrowAtOneSize,
                         nullptr, nullptr, nullptr};
  EXPECT_EQ(ProbeNarrowerRange(&wide, &once, 1, 1 << 20, &from, &to), 0);
}

}  // namespace
