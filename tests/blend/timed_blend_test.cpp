#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blend/timed_blend.h"

namespace {

TEST(TimedBlendTest, WritesBlendOverFirstImageAndLeavesSecondAlone) {
  const LONG width = 12, height = 5;
  const size_t plane = width * height * 4;
  // Odd offsets: the images' pixels need not be aligned, the planes must be.
  std::vector<BYTE> image1(plane + 3), image2(plane + 1);
  for (size_t i = 0; i < plane; i++) {
    image1[3 + i] = (BYTE)(i * 11 + 5);
    image2[1 + i] = (BYTE)(255 - i * 3);
  }
  std::vector<BYTE> before1 = image1, before2 = image2;

  PlaneSet planes;
  BYTE* area = nullptr;
  testing::internal::CaptureStdout();
  int ok = RunTimedBlend(&image1[3], &image2[1], width, height, &planes, &area);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(ok, 1);
  ASSERT_NE(area, nullptr);

  // Rows of 12 pixels are 48 bytes, so every plane starts on a 16-byte
  // boundary.
  EXPECT_EQ((uintptr_t)planes.dst % 16, 0u);
  EXPECT_EQ((uintptr_t)planes.src1 % 16, 0u);
  EXPECT_EQ((uintptr_t)planes.src2 % 16, 0u);
  for (size_t i = 0; i < plane; i++) {
    BYTE want = before1[3 + i] / 2 + before2[1 + i] / 2;
    ASSERT_EQ(image1[3 + i], want) << i;
    ASSERT_EQ(planes.dst[i], want) << i;
    ASSERT_EQ(planes.src1[i], before1[3 + i]) << i;
  }
  EXPECT_EQ(image2, before2);
  EXPECT_EQ(image1[0], before1[0]);  // nothing written before the pixels

  // "counter= " and a plain decimal, nothing else; the real counter moved.
  ASSERT_GT(out.size(), 10u);
  EXPECT_EQ(out.rfind("counter= ", 0), 0u);
  EXPECT_EQ(out.back(), '\n');
  std::string digits = out.substr(9, out.size() - 10);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << out;
  EXPECT_GT(std::stoull(digits), 0u);
  _aligned_free(area);
}

TEST(TimedBlendTest, EmptyImageStillRunsAndPrintsTheCounter) {
  PlaneSet planes;
  BYTE* area = nullptr;
  BYTE none = 0;
  testing::internal::CaptureStdout();
  int ok = RunTimedBlend(&none, &none, 0, 0, &planes, &area);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(out.rfind("counter= ", 0), 0u);
  _aligned_free(area);
}

}  // namespace
