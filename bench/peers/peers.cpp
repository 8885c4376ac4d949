#include "bench/peers/peers.h"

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
