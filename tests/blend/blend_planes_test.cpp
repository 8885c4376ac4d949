#include <cstdint>
#include <cstring>
#include <vector>

#if !defined(__aarch64__)
#include <x86intrin.h>
#endif

#include <gtest/gtest.h>

#include "blend/blend_planes.h"
#include "blend/cycle_counter.h"

namespace {

// Three planes of `bytes` each, with a guard band after the result plane to
// catch writes past its end.
struct Planes {
  std::vector<BYTE> dst, src1, src2;
  PlaneSet set;
  explicit Planes(size_t bytes, size_t guard = 64)
      : dst(bytes + guard, 0xA5), src1(bytes + guard), src2(bytes + guard) {
    set = {dst.data(), src1.data(), src2.data()};
  }
};

TEST(BlendPlanesTest, AveragesEachBytePairByHalvingFirst) {
  struct {
    BYTE a, b, want;
  } pairs[] = {
      {255, 255, 254}, {0, 255, 127}, {200, 100, 150}, {1, 1, 0},
      {3, 5, 3},       {0, 0, 0},     {254, 255, 254}, {128, 129, 128},
  };
  // One pixel per pair, the pair in every byte including the fourth.
  size_t n = sizeof pairs / sizeof pairs[0];
  Planes p(n * 4);
  for (size_t i = 0; i < n; i++) {
    memset(&p.src1[i * 4], pairs[i].a, 4);
    memset(&p.src2[i * 4], pairs[i].b, 4);
  }
  BlendPlanes(&p.set, (LONG)n, 1);
  for (size_t i = 0; i < n * 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.dst[i], pairs[i / 4].want);
  }
}

TEST(BlendPlanesTest, MatchesFormulaForAllByteValuesAndEveryPixelByte) {
  // Every (a, b) pair once: 65536 bytes, as 128 rows of 128 pixels.
  Planes p(65536);
  for (int a = 0; a < 256; a++)
    for (int b = 0; b < 256; b++) {
      p.src1[a * 256 + b] = (BYTE)a;
      p.src2[a * 256 + b] = (BYTE)b;
    }
  BlendPlanes(&p.set, 128, 128);
  for (int i = 0; i < 65536; i++) {
    int a = i / 256, b = i % 256;
    ASSERT_EQ(p.dst[i], a / 2 + b / 2) << a << " " << b;
  }
  for (size_t i = 65536; i < p.dst.size(); i++) ASSERT_EQ(p.dst[i], 0xA5);
}

TEST(BlendPlanesTest, BlendingAnImageWithItselfDropsOddLowBits) {
  Planes p(256);
  for (int i = 0; i < 256; i++) p.src1[i] = p.src2[i] = (BYTE)i;
  BlendPlanes(&p.set, 16, 4);
  for (int i = 0; i < 256; i++) EXPECT_EQ(p.dst[i], (i / 2) * 2);
}

TEST(BlendPlanesTest, EmptyShapesWriteNothing) {
  struct {
    LONG width, height;
  } shapes[] = {{4, 0}, {4, -1}, {4, INT32_MIN}, {0, 5}, {-4, 3}};
  for (auto s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    Planes p(64, 0);
    std::fill(p.src1.begin(), p.src1.end(), 9);
    BlendPlanes(&p.set, s.width, s.height);
    for (BYTE b : p.dst) ASSERT_EQ(b, 0xA5);
  }
}

// As many calls as the timed run makes, over 2^31 - 1 empty rows: without
// the early return an unoptimised or sanitized build walks them for minutes,
// which the test's time limit catches.
TEST(BlendPlanesTest, EmptyRowsCostNothingHoweverManyThereAre) {
  for (LONG width : {0, -4}) {
    SCOPED_TRACE(width);
    Planes p(64, 0);
    for (int call = 0; call < 100; call++) {
      BlendPlanes(&p.set, width, INT32_MAX);
    }
    for (BYTE b : p.dst) ASSERT_EQ(b, 0xA5);
  }
}

TEST(BlendPlanesTest, RowsFollowEachOtherWithoutStrideAndStopAtTheEnd) {
  Planes p(8 * 3 * 4);
  for (size_t i = 0; i < p.src1.size(); i++) {
    p.src1[i] = (BYTE)(i * 7);
    p.src2[i] = (BYTE)(i * 13 + 1);
  }
  BlendPlanes(&p.set, 8, 3);
  for (size_t i = 0; i < 96; i++)
    ASSERT_EQ(p.dst[i], (BYTE)(i * 7) / 2 + (BYTE)(i * 13 + 1) / 2) << i;
  for (size_t i = 96; i < p.dst.size(); i++) ASSERT_EQ(p.dst[i], 0xA5) << i;
}

TEST(BlendPlanesTest, RepeatedCallsGiveTheSameResultAsOne) {
  Planes once(4096), many(4096);
  for (size_t i = 0; i < 4096; i++) {
    once.src1[i] = many.src1[i] = (BYTE)(i ^ (i >> 3));
    once.src2[i] = many.src2[i] = (BYTE)(i * 31);
  }
  BlendPlanes(&once.set, 32, 32);
  for (int i = 0; i < 100; i++) BlendPlanes(&many.set, 32, 32);
  EXPECT_EQ(once.dst, many.dst);
  EXPECT_EQ(once.src1, many.src1);
  EXPECT_EQ(once.src2, many.src2);
}

TEST(CycleCounterTest, DistanceIsAbsoluteWhateverTheOrder) {
  EXPECT_EQ(CounterDistance(10, 25), 15u);
  EXPECT_EQ(CounterDistance(25, 10), 15u);
  EXPECT_EQ(CounterDistance(7, 7), 0u);
  EXPECT_EQ(CounterDistance(UINT64_MAX, 0), UINT64_MAX);
  EXPECT_EQ(CounterDistance(0, UINT64_MAX), UINT64_MAX);
}

// The counter the processor itself gives, read here without the product's
// code.
uint64_t ProcessorCount() {
#if defined(__aarch64__)
  uint64_t count;
  __asm__ volatile("mrs %0, cntvct_el0" : "=r"(count));
  return count;
#else
  return __rdtsc();
#endif
}

TEST(CycleCounterTest, ReadsTheWholeProcessorCount) {
  uint64_t before = ProcessorCount();
  uint64_t read = ReadCycleCounter();
  uint64_t after = ProcessorCount();
  EXPECT_LE(before, read);
  EXPECT_LE(read, after);
}

}  // namespace
