#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "bench/measure/bench_planes.h"

namespace {

// Every plane at the offset asked for past a line, the sources one and two
// lines further into their pages than the result, and no two planes
// sharing a byte (the whole of each is written to find out).
TEST(BenchPlanesTest, EachPlaneAtTheOffsetAskedForAndApart) {
  const struct {
    size_t plane;
    int offset;
  } cases[] = {{0, 0},       {64, 0},         {4096, 0},
               {4096, 16},   {4096 - 64, 63}, {(128 << 10) + 16, 48},
               {3 << 20, 32}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.plane << " bytes at offset " << c.offset);
    PlaneSet planes;
    void* block = AllocBenchPlanes(c.plane, c.offset, &planes);
    ASSERT_NE(block, nullptr);
    BYTE* plane[3] = {planes.dst, (BYTE*)planes.src1, (BYTE*)planes.src2};
    for (int k = 0; k < 3; k++) {
      uintptr_t at = (uintptr_t)plane[k];
      EXPECT_EQ(at % 64, (uintptr_t)c.offset) << "plane " << k;
      EXPECT_EQ(at % 4096, (uintptr_t)(64 * k + c.offset)) << "plane " << k;
      memset(plane[k], k + 1, c.plane);
    }
    for (int k = 0; k < 3; k++)
      for (size_t i = 0; i < c.plane; i++)
        ASSERT_EQ(plane[k][i], k + 1) << "plane " << k << " byte " << i;
    FreeBenchPlanes(block);
  }
}

}  // namespace
