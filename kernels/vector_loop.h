#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/blend_isa.h"
#include "kernels/kernel_kinds.h"

// The one loop of every fixed-width instruction set, over a record Isa of
// what differs between them:
//
//   typedef ... Vec;                       one vector
//   enum { kBytes = ... };                 its width, 16 to 64
//   static Vec Load(const uint8_t* p);        unaligned
//   static void Store(uint8_t* p, Vec v);     unaligned, through the caches
//   static void StreamPair(uint8_t* p, Vec v0, Vec v1);
//                                          p and p + kBytes past the caches,
//                                          p on a cache line boundary
//   static void FenceStreams(void);        what makes streamed lines visible
//                                          to another thread after a join
//   static Vec Blend(Vec a, Vec b);        a/2 + b/2, each rounded down
//   static Vec Or(Vec a, Vec b);
//
// Each instruction set's file defines its record in a namespace of its own,
// compiled with that set's flags, and includes this once. The templates are
// then instantiated for that record only, in that file, so no other file
// can link to code compiled for a wider set: everything they call is either
// in the record, an intrinsic, or the byte loops, which are compiled for the
// base set in a file of their own.

namespace vector_loop {

enum { kLine = 64 };

template <class Isa, KernelOp op>
inline typename Isa::Vec CombineAt(const uint8_t* src1, const uint8_t* src2,
                                   size_t i) {
  typename Isa::Vec a = Isa::Load(src1 + i);
  typename Isa::Vec b = Isa::Load(src2 + i);
  if constexpr (op == kOpOr)
    return Isa::Or(a, b);
  else
    return Isa::Blend(a, b);
}

// Four vectors a step, all loads before the stores. Returns where it
// stopped.
template <class Isa, KernelOp op, StoreKind store>
inline size_t CombineSteps(uint8_t* dst, const uint8_t* src1,
                           const uint8_t* src2, size_t i, size_t bytes) {
  const size_t v = Isa::kBytes;
  for (; i + 4 * v <= bytes; i += 4 * v) {
    typename Isa::Vec r0 = CombineAt<Isa, op>(src1, src2, i);
    typename Isa::Vec r1 = CombineAt<Isa, op>(src1, src2, i + v);
    typename Isa::Vec r2 = CombineAt<Isa, op>(src1, src2, i + 2 * v);
    typename Isa::Vec r3 = CombineAt<Isa, op>(src1, src2, i + 3 * v);
    if constexpr (store == kStoreStream) {
      Isa::StreamPair(dst + i, r0, r1);
      Isa::StreamPair(dst + i + 2 * v, r2, r3);
    } else {
      Isa::Store(dst + i, r0);
      Isa::Store(dst + i + v, r1);
      Isa::Store(dst + i + 2 * v, r2);
      Isa::Store(dst + i + 3 * v, r3);
    }
  }
  return i;
}

// Through the caches. The first vector is stored wherever dst starts, the
// steps from dst's first vector boundary on, so that no store (nor, when the
// planes are aligned alike, any load) straddles two cache lines; the last
// vector ends at the end. The overlaps are written twice with the same
// bytes, which is why dst must not overlap a source.
template <class Isa, KernelOp op>
void CombinePlain(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                  size_t bytes) {
  const size_t v = Isa::kBytes;
  if (bytes < v) {
    if constexpr (op == kOpOr)
      OrBytesByteLoop(dst, src1, src2, bytes);
    else
      BlendBytesByteLoop(dst, src1, src2, bytes);
    return;
  }
  size_t start = (size_t)(-(uintptr_t)dst & (v - 1));
  if (start != 0) Isa::Store(dst, CombineAt<Isa, op>(src1, src2, 0));
  size_t i = CombineSteps<Isa, op, kStorePlain>(dst, src1, src2, start, bytes);
  for (; i + v <= bytes; i += v)
    Isa::Store(dst + i, CombineAt<Isa, op>(src1, src2, i));
  if (i < bytes)
    Isa::Store(dst + bytes - v, CombineAt<Isa, op>(src1, src2, bytes - v));
}

// Past the caches: whole steps of dst from its first cache line boundary are
// streamed, the partial step and lines at either end take ordinary stores (a
// few lines of a plane that is megabytes when streaming pays).
template <class Isa, KernelOp op>
void CombineStream(uint8_t* dst, const uint8_t* src1, const uint8_t* src2,
                   size_t bytes) {
  size_t head = (size_t)(-(uintptr_t)dst & (kLine - 1));
  if (head > bytes) head = bytes;
  CombinePlain<Isa, op>(dst, src1, src2, head);
  size_t i = CombineSteps<Isa, op, kStoreStream>(dst, src1, src2, head, bytes);
  CombinePlain<Isa, op>(dst + i, src1 + i, src2 + i, bytes - i);
  Isa::FenceStreams();
}

}  // namespace vector_loop

// The dispatch table's row of an instruction set with this loop.
template <class Isa>
constexpr BlendIsa VectorIsa(const char* name, int (*supported)(void)) {
  return {name,
          supported,
          Isa::kBytes,
          vector_loop::CombinePlain<Isa, kOpBlend>,
          vector_loop::CombineStream<Isa, kOpBlend>,
          vector_loop::CombinePlain<Isa, kOpOr>,
          vector_loop::CombineStream<Isa, kOpOr>};
}
