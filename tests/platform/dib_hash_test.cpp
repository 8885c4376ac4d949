// The hash that decides whether a band the server holds is drawn anew: any
// one changed byte must show, wherever it lies (in any stripe, lane or the
// tail), and the start's alignment must not matter.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/linux/window/dib_hash.h"

namespace {

std::vector<unsigned char> RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  for (unsigned char& b : bytes) b = (unsigned char)random();
  return bytes;
}

// Lengths around the stripes (4 x 64 bytes) and the word tail, and a band
// of a real image's size plus a few bytes.
const size_t kLengths[] = {0,   1,   7,   8,   9,   63,   64,           255,
                           256, 257, 263, 511, 520, 1000, 4096 * 3 + 37};

TEST(DibHashTest, EveryChangedByteChangesTheHash) {
  for (size_t length : kLengths) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    std::vector<unsigned char> bytes = RandomBytes(length, (unsigned)length);
    uint64_t original = HashBytes(bytes.data(), length);
    EXPECT_EQ(HashBytes(bytes.data(), length), original);
    int unchanged = 0;
    for (size_t i = 0; i < length; ++i) {
      for (unsigned char flip : {0x01, 0x80, 0xFF}) {
        bytes[i] ^= flip;
        unchanged += HashBytes(bytes.data(), length) == original;
        bytes[i] ^= flip;
      }
    }
    EXPECT_EQ(unchanged, 0);
  }
}

TEST(DibHashTest, LengthAndPlaceOfTheBytesCount) {
  std::vector<unsigned char> zeros(1024, 0);
  // Trailing zero bytes make a different run.
  EXPECT_NE(HashBytes(zeros.data(), 512), HashBytes(zeros.data(), 513));
  EXPECT_NE(HashBytes(zeros.data(), 0), HashBytes(zeros.data(), 1));
  // The same byte in two places (another lane, another stripe).
  for (size_t other : {size_t(8), size_t(256), size_t(300)}) {
    std::vector<unsigned char> a(1024, 0), b(1024, 0);
    a[0] = 1;
    b[other] = 1;
    EXPECT_NE(HashBytes(a.data(), a.size()), HashBytes(b.data(), b.size()))
        << other;
  }
  // Two swapped words.
  std::vector<unsigned char> words = RandomBytes(1024, 7);
  uint64_t before = HashBytes(words.data(), words.size());
  unsigned char saved[8];
  memcpy(saved, &words[64], 8);
  memmove(&words[64], &words[72], 8);
  memcpy(&words[72], saved, 8);
  EXPECT_NE(HashBytes(words.data(), words.size()), before);
}

TEST(DibHashTest, AlignmentOfTheStartDoesNotMatter) {
  std::vector<unsigned char> bytes = RandomBytes(5000, 3);
  uint64_t aligned = HashBytes(bytes.data(), bytes.size());
  for (size_t offset = 1; offset < 16; ++offset) {
    std::vector<unsigned char> shifted(bytes.size() + offset);
    memcpy(shifted.data() + offset, bytes.data(), bytes.size());
    EXPECT_EQ(HashBytes(shifted.data() + offset, bytes.size()), aligned)
        << offset;
  }
}

}  // namespace
