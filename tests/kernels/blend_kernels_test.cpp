#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "blend/blend_planes.h"
#include "kernel_cases.h"

namespace {

const uint8_t kUntouched = 0xA5;
const size_t kSlack = 128;  // room for offsets and guards on either side

// Sources of `bytes` at chosen misalignments, a result buffer full of
// kUntouched around the result, and the byte loop's answer to compare with.
struct Job {
  std::vector<uint8_t> src1, src2, dst, want;
  size_t bytes, dstOffset, src1Offset, src2Offset;
  uint8_t* Dst() { return dst.data() + dstOffset; }
  const uint8_t* Src1() const { return src1.data() + src1Offset; }
  const uint8_t* Src2() const { return src2.data() + src2Offset; }
};

// The byte loop, over whole pixels: the answer for bytes that are not a
// multiple of 4 is the first bytes of the next whole pixel count. A roofline
// loop's answer is the OR of the sources.
void FillWant(Job* job, bool orsBytes) {
  if (orsBytes) {
    job->want.resize(job->bytes);
    for (size_t i = 0; i < job->bytes; i++)
      job->want[i] = job->Src1()[i] | job->Src2()[i];
    return;
  }
  size_t pixels = (job->bytes + 3) / 4;
  job->want.assign(pixels * 4, 0);
  PlaneSet planes = {job->want.data(), (uint8_t*)job->Src1(),
                     (uint8_t*)job->Src2()};
  BlendPlanes(&planes, (LONG)pixels, 1);
  job->want.resize(job->bytes);
}

Job MakeJob(size_t bytes, size_t dstOffset, size_t src1Offset,
            size_t src2Offset) {
  Job job;
  job.bytes = bytes;
  job.dstOffset = dstOffset;
  job.src1Offset = src1Offset;
  job.src2Offset = src2Offset;
  // Buffers aligned as a vector's storage usually is; the offsets misalign.
  job.src1.assign(bytes + kSlack, 0);
  job.src2.assign(bytes + kSlack, 0);
  job.dst.assign(bytes + kSlack, kUntouched);
  return job;
}

// Every (a, b) pair once, a in src1 and b in src2.
Job AllPairsJob(size_t dstOffset, size_t src1Offset, size_t src2Offset,
                bool orsBytes) {
  Job job = MakeJob(65536, dstOffset, src1Offset, src2Offset);
  for (size_t i = 0; i < 65536; i++) {
    job.src1[src1Offset + i] = (uint8_t)(i >> 8);
    job.src2[src2Offset + i] = (uint8_t)i;
  }
  FillWant(&job, orsBytes);
  return job;
}

Job RandomJob(std::mt19937* rng, size_t maxBytes, bool orsBytes) {
  size_t bytes = std::uniform_int_distribution<size_t>(0, maxBytes)(*rng);
  std::uniform_int_distribution<size_t> offset(0, 63);
  size_t d = offset(*rng), s1 = offset(*rng), s2 = offset(*rng);
  Job job = MakeJob(bytes, d, s1, s2);
  std::uniform_int_distribution<int> value(0, 255);
  for (size_t i = 0; i < job.src1.size(); i++) {
    job.src1[i] = (uint8_t)value(*rng);
    job.src2[i] = (uint8_t)value(*rng);
  }
  FillWant(&job, orsBytes);
  return job;
}

// The result is the byte loop's, and nothing outside it was written.
void ExpectBlended(const Job& job) {
  for (size_t i = 0; i < job.bytes; i++)
    ASSERT_EQ(job.dst[job.dstOffset + i], job.want[i])
        << "byte " << i << " of " << job.bytes << ": " << (int)job.Src1()[i]
        << " and " << (int)job.Src2()[i];
  for (size_t i = 0; i < job.dstOffset; i++)
    ASSERT_EQ(job.dst[i], kUntouched) << "written before the result: " << i;
  for (size_t i = job.dstOffset + job.bytes; i < job.dst.size(); i++)
    ASSERT_EQ(job.dst[i], kUntouched) << "written past the result: " << i;
}

class BlendKernelTest : public testing::TestWithParam<KernelCase> {};

TEST_P(BlendKernelTest, EveryBytePairMatchesTheByteLoopAtAnyAlignment) {
  struct {
    size_t dst, src1, src2;
  } offsets[] = {{0, 0, 0}, {1, 0, 0}, {0, 5, 33}, {17, 17, 17}, {63, 31, 1}};
  for (auto o : offsets) {
    SCOPED_TRACE(testing::Message()
                 << "offsets " << o.dst << " " << o.src1 << " " << o.src2);
    Job job = AllPairsJob(o.dst, o.src1, o.src2, GetParam().orsBytes);
    GetParam().kernel(job.Dst(), job.Src1(), job.Src2(), job.bytes);
    ExpectBlended(job);
  }
}

TEST_P(BlendKernelTest, RandomLengthsAndStartsMatchTheByteLoop) {
  std::mt19937 rng(20240611);
  // Short runs exercise the heads and tails, long ones the main loops.
  for (int round = 0; round < 400; round++) {
    Job job =
        RandomJob(&rng, round % 4 == 3 ? 70000 : 300, GetParam().orsBytes);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ", " << job.bytes
                 << " bytes at offsets " << job.dstOffset << " "
                 << job.src1Offset << " " << job.src2Offset);
    GetParam().kernel(job.Dst(), job.Src1(), job.Src2(), job.bytes);
    ExpectBlended(job);
    if (HasFatalFailure()) return;
  }
}

TEST_P(BlendKernelTest, EdgeLengthsAroundVectorAndLineSizes) {
  std::mt19937 rng(7);
  const size_t lengths[] = {0,  1,  15,  16,  17,  31,  32,  33,  63,
                            64, 65, 127, 128, 129, 191, 192, 255, 256};
  for (size_t bytes : lengths)
    for (size_t dstOffset : {0, 1, 32, 48, 63}) {
      SCOPED_TRACE(testing::Message() << bytes << " bytes at " << dstOffset);
      Job job = MakeJob(bytes, dstOffset, 3, 60);
      for (size_t i = 0; i < job.src1.size(); i++) {
        job.src1[i] = (uint8_t)rng();
        job.src2[i] = (uint8_t)rng();
      }
      FillWant(&job, GetParam().orsBytes);
      GetParam().kernel(job.Dst(), job.Src1(), job.Src2(), job.bytes);
      ExpectBlended(job);
      if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, BlendKernelTest,
                         testing::ValuesIn(AllKernels()), KernelCaseName);
// The roofline loops are the kernels' own loops around an OR: the same
// heads, tails and alignments, checked the same way.
INSTANTIATE_TEST_SUITE_P(AllRooflines, BlendKernelTest,
                         testing::ValuesIn(AllRooflines()), KernelCaseName);

}  // namespace
