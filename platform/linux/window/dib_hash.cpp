/*
 * Hashes a run of bytes by stepping 32 independent 64-bit lanes and folding them into one value.
 * HashBytes seeds the lanes, HashStripes advances them over four equal stripes, the leftover bytes
 * go into lane 0, and MixWord chains the lanes onto the byte count. The two HashStripes bodies,
 * chosen at build time, must leave the same values in the lanes.
 */
#include "platform/linux/window/dib_hash.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

enum { kHashStripes = 4, kStripeLanes = 8, kHashBlock = 8 * kStripeLanes };
enum { kHashLanes = kHashStripes * kStripeLanes };
// 2^64 divided by the golden ratio, made odd: a multiplier that spreads bits.
static const uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

static uint64_t LoadWord(const unsigned char* p) {
  uint64_t word;
  memcpy(&word, p, sizeof word);  // any alignment
  return word;
}

static uint64_t StepLane(uint64_t lane, uint64_t word) {
  return (lane ^ word) * kHashMultiplier;
}

#ifdef __SSE2__
// SSE2 multiplies only 32 by 32 bits; the low 64 bits of a 64-bit product
// are lo*lo + ((hi*lo + lo*hi) << 32).
static __m128i StepLanePair(__m128i lanes, __m128i words) {
  const __m128i low =
      _mm_set1_epi64x((long long)(kHashMultiplier & 0xFFFFFFFFu));
  const __m128i high = _mm_set1_epi64x((long long)(kHashMultiplier >> 32));
  __m128i x = _mm_xor_si128(lanes, words);
  // The multiply reads only the low half of each 64-bit element, hence the shift; hi*hi would
  // start at bit 64 and drops out.
  __m128i cross = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), low),
                                _mm_mul_epu32(x, high));
  return _mm_add_epi64(_mm_mul_epu32(x, low), _mm_slli_epi64(cross, 32));
}

static void HashStripes(const unsigned char* bytes, size_t stripe,
                        uint64_t* lanes) {
  enum { kPairs = kHashLanes / 2, kStripePairs = kStripeLanes / 2 };
  __m128i pairs[kPairs];
  for (int i = 0; i < kPairs; ++i) {
    pairs[i] = _mm_loadu_si128((const __m128i*)(lanes + 2 * i));
  }
  for (size_t done = 0; done < stripe; done += kHashBlock) {
    for (int s = 0; s < kHashStripes; ++s) {
      // Each stripe has its own lanes, so the order in which stripes are visited cannot change the
      // result.
      const unsigned char* block = bytes + s * stripe + done;
      for (int i = 0; i < kStripePairs; ++i) {
        __m128i* pair = &pairs[s * kStripePairs + i];
        *pair = StepLanePair(*pair,
                             _mm_loadu_si128((const __m128i*)(block + 16 * i)));
      }
    }
  }
  for (int i = 0; i < kPairs; ++i) {
    _mm_storeu_si128((__m128i*)(lanes + 2 * i), pairs[i]);
  }
}
#else
static void HashStripes(const unsigned char* bytes, size_t stripe,
                        uint64_t* lanes) {
  for (size_t done = 0; done < stripe; done += kHashBlock) {
    for (int s = 0; s < kHashStripes; ++s) {
      const unsigned char* block = bytes + s * stripe + done;
      for (int i = 0; i < kStripeLanes; ++i) {
        uint64_t* lane = &lanes[s * kStripeLanes + i];
        *lane = StepLane(*lane, LoadWord(block + 8 * i));
      }
    }
  }
}
#endif

// One-to-one as well, so the lanes' differences survive the combining.
static uint64_t MixWord(uint64_t x) {
  // Multiplying carries differences only upwards; the shifts bring them back down.
  x ^= x >> 31;
  x *= kHashMultiplier;
  x ^= x >> 29;
  return x;
}

uint64_t HashBytes(const unsigned char* bytes, size_t count) {
  uint64_t lanes[kHashLanes];
  for (int i = 0; i < kHashLanes; ++i) {
    // No lane starts at zero, where zero words would leave it.
    lanes[i] = kHashMultiplier * (uint64_t)(i + 1);
  }
  // For 1003 bytes the stripe is 192: four cover 768, then 29 words and 3 bytes remain. Below 256
  // bytes it is 0 and lane 0 takes everything.
  size_t stripe = count / (kHashStripes * kHashBlock) * kHashBlock;
  HashStripes(bytes, stripe, lanes);
  // What is left after the stripes, a word and then a byte at a time, goes
  // into the first lane.
  size_t done = kHashStripes * stripe;
  for (; done + 8 <= count; done += 8) {
    lanes[0] = StepLane(lanes[0], LoadWord(bytes + done));
  }
  for (; done < count; ++done) lanes[0] = StepLane(lanes[0], bytes[done]);
  // Starting from the count makes the length part of the hash.
  uint64_t hash = (uint64_t)count;
  for (int i = 0; i < kHashLanes; ++i) {
    hash = MixWord(hash ^ MixWord(lanes[i]));
  }
  return hash;
}
