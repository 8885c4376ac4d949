#include <opencv2/core.hpp>

#include "bench/peers/peers.h"

void BlendBytesOpencv(BYTE* dst, const BYTE* src1, const BYTE* src2,
                      size_t bytes) {
  // Headers over our planes, no copies; a destination of the right size and
  // type is written in place.
  int pixels = (int)(bytes / 4);
  cv::Mat a(1, pixels, CV_8UC4, (void*)src1);
  cv::Mat b(1, pixels, CV_8UC4, (void*)src2);
  cv::Mat out(1, pixels, CV_8UC4, dst);
  cv::addWeighted(a, 0.5, b, 0.5, 0.0, out);
}
