#include <gtest/gtest.h>

#include "bench/limits/core_clock.h"

namespace {

TEST(CoreClockTest, PortLimitIsOneVectorOfResultPerCoreCycle) {
  struct {
    int vectorBytes;
    double cyclesPerTick, want;
  } cases[] = {
      // 32 bytes a cycle, 1.25 cycles a tick: 40 bytes a tick.
      {32, 1.25, 0.025},
      // 64 bytes a cycle, 2.5 cycles a tick: 160 bytes a tick.
      {64, 2.5, 0.00625},
      {16, 2.0, 0.03125},
      {64, 0.5, 0.03125},
      {32, 0.0, 0.0},
      {0, 1.4, 0.0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.vectorBytes << " bytes, "
                                    << c.cyclesPerTick << " cycles a tick");
    EXPECT_DOUBLE_EQ(PortLimitTicksPerByte(c.vectorBytes, c.cyclesPerTick),
                     c.want);
  }
}

// Not a speed: a ratio of two clocks, which on any x86 of this century lies
// well within these bounds, while a chain folded away or a counter misread
// would not. ARM's generic timer runs at 1 MHz to 1 GHz, so a core cycle
// there is up to thousands of ticks.
TEST(CoreClockTest, CoreCyclesPerTickIsAPlausibleRatio) {
  double ratio = MeasureCoreCyclesPerTick();
  EXPECT_GT(ratio, 0.05);
#if defined(__aarch64__)
  EXPECT_LT(ratio, 10000.0);
#else
  EXPECT_LT(ratio, 20.0);
#endif
}

}  // namespace
