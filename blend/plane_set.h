#pragma once

#include "platform/platform.h"

// The three planes the kernel walks: the result and the two sources.
typedef struct PlaneSet {
  BYTE* dst;
  BYTE* src1;
  BYTE* src2;
} PlaneSet;
