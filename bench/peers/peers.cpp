#include "bench/peers/peers.h"

#include <cstdio>

// The AVG_HAVE_* flags come from bench/CMakeLists.txt, one per package found.
#ifndef AVG_HAVE_LIBYUV
#define BlendBytesLibyuv nullptr
#endif
#ifndef AVG_HAVE_OPENCV
#define BlendBytesOpencv nullptr
#endif
#ifndef AVG_HAVE_PIXMAN
#define BlendBytesPixman nullptr
#endif

// Tolerances: libyuv averages with pavgb, rounding up; OpenCV rounds the
// weighted sum to nearest; pixman weighs by 128/255 and 127/255 with its own
// rounding. Each is at most one away from halving each byte first.
const BenchPeer g_benchPeers[] = {
    {"libyuv", "ARGBInterpolate at 128", "libyuv-dev", BlendBytesLibyuv, 0, 0,
     1},
    {"opencv", "cv::addWeighted 0.5/0.5", "libopencv-core-dev",
     BlendBytesOpencv, 0, 0, 1},
    {"pixman", "OVER with a 50% solid mask (x8r8g8b8, in place)",
     "libpixman-1-dev", BlendBytesPixman, 1, 1, 1},
};
const int g_benchPeerCount = sizeof g_benchPeers / sizeof g_benchPeers[0];

void DescribeAbsentPeer(const BenchPeer* peer, char* text, size_t size) {
#if defined(_WIN32)
  // Debian packages the peers for Linux only.
  (void)peer;
  snprintf(text, size, "the peers are not built for Windows");
#elif defined(AVG_PEERS_LEFT_OUT)
  (void)peer;
  snprintf(text, size, "the peers were left out of this build");
#else
  snprintf(text, size, "%s was not found when avgblend-bench was built",
           peer->package);
#endif
}
