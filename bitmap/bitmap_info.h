#pragma once

#include <cstdint>

#include "bitmap/byte_order.h"
#include "platform/platform.h"

// Sizes of the stored headers, and where the info header's fields sit in a
// payload (which starts with the info header).
enum {
  kFileHeaderSize = 14,
  kInfoSizeOffset = 0,
  kInfoHeaderSize = 40,
  kColorMasksSize = 12,
  kInfoWidthOffset = 4,
  kInfoHeightOffset = 8,
  kInfoBitCountOffset = 14,
  kInfoCompressionOffset = 16,
  kInfoClrUsedOffset = 32,
};

// The timed run keeps three planes in one block whose size is computed in
// 32-bit signed arithmetic; larger images are refused.
inline constexpr int64_t kMaxWorkingArea = INT32_MAX;

inline LONG ImageWidth(const BYTE* payload) {
  return (LONG)ReadLe32(payload + kInfoWidthOffset);
}

inline LONG ImageHeight(const BYTE* payload) {
  return (LONG)ReadLe32(payload + kInfoHeightOffset);
}

// The first pixel byte of a loaded payload: bfOffBits - 14 in, as the
// loader leaves the header record.
inline BYTE* PixelData(BYTE* payload, const BITMAPFILEHEADER* header) {
  return payload + (header->bfOffBits - kFileHeaderSize);
}
