#pragma once

#include <cstddef>

#include "kernels/blend_bytes.h"

// What an instruction set's one vector loop is built for: its operation
// between the loads and the store, and how it stores.

// kOpBlend is the kernel; kOpOr does the same loads and stores around one OR,
// the bench's roofline.
enum KernelOp { kOpBlend, kOpOr };

// kStoreStream stores whole cache lines past the caches (non-temporal).
enum StoreKind { kStorePlain, kStoreStream };

// The bytes too few for a vector, one at a time.
template <KernelOp op>
inline void CombineBytes(BYTE* dst, const BYTE* src1, const BYTE* src2,
                         size_t bytes) {
  if constexpr (op == kOpBlend) {
    BlendBytesByteLoop(dst, src1, src2, bytes);
  } else {
    for (size_t i = 0; i < bytes; i++) dst[i] = src1[i] | src2[i];
  }
}
