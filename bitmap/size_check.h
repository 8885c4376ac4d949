#pragma once

#include "platform/platform.h"

// Whether two loaded payloads have the same width and height: 1, or 0 after
// the one line that says they differ.
int CheckSameSize(const BYTE* image1, const BYTE* image2);
