#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"
#include "platform/platform.h"

// Other libraries' versions of the same blend, timed beside ours. Each is
// built in when its Debian -dev package was found at configure time; an
// absent one keeps its row with a null blend so it is reported, not dropped.
typedef struct BenchPeer {
  const char* name;     // "libyuv"
  const char* call;     // what is called, for the report
  const char* package;  // where it comes from
  BlendBytesFn blend;   // null when absent; whole pixels (bytes % 4 == 0)
  int inPlace;          // blends src2 over dst, which must hold src1 already
  int colourOnly;       // leaves the fourth byte of each pixel undefined
  int tolerance;        // the largest difference its rounding explains
} BenchPeer;

extern const BenchPeer g_benchPeers[];
extern const int g_benchPeerCount;

// Why peer is not in this build, for its "not run" line.
void DescribeAbsentPeer(const BenchPeer* peer, char* text, size_t size);

void BlendBytesLibyuv(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes);
void BlendBytesOpencv(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes);
void BlendBytesPixman(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes);
