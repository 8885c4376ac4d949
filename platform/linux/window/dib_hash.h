// A fast 64-bit hash of a run of bytes, to tell whether pixels the server
// already holds have changed since. No X here, so it can be tested on its
// own.
#pragma once

#include <cstddef>
#include <cstdint>

// The run is cut into four stripes of whole 64-byte blocks (the few bytes
// left over follow them); each stripe has eight lanes, word i of each of its
// blocks going into lane i as lane = (lane ^ word) * odd. That step is
// one-to-one in the word for a fixed lane and in the lane for a fixed word,
// so two runs of equal length that differ in one word always hash
// differently. Four stripes read side by side keep more of the memory
// system busy than one, and with SSE2 the hash reads at memory speed.
uint64_t HashBytes(const unsigned char* bytes, size_t count);
