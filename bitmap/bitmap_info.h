#pragma once

#include "bitmap/byte_order.h"
#include "platform/platform.h"

// Sizes of the stored headers, and where the info header's fields sit in a
// payload (which starts with the info header).
enum {
  kFileHeaderSize = 14,
  kInfoHeaderSize = 40,
  kColorMasksSize = 12,
  kInfoWidthOffset = 4,
  kInfoHeightOffset = 8,
  kInfoBitCountOffset = 14,
  kInfoCompressionOffset = 16,
};

inline LONG ImageWidth(const BYTE* payload) {
  return (LONG)ReadLe32(payload + kInfoWidthOffset);
}

inline LONG ImageHeight(const BYTE* payload) {
  return (LONG)ReadLe32(payload + kInfoHeightOffset);
}
