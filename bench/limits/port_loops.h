#pragma once

#include <cstddef>
#include <cstdint>

// The three bare loops, written once over a record Isa of one instruction
// set's vectors:
//
//   typedef ... Vec;  enum { kBytes = ... };
//   static Vec Load(const uint8_t* p);    aligned
//   static void Store(uint8_t* p, Vec v); aligned
//   static Vec Or(Vec a, Vec b);
//   static Vec Fill(void);                a vector of any bytes
//   static uint8_t Fold(Vec v);           one byte of it
//
// Each set's file defines its record in a namespace of its own, is built
// for that set alone, and includes this once, as the kernels' files do
// (kernels/vector_loop.h): no other file can link to code built for a
// wider set.
namespace port_loops {

// Eight accumulators, so no OR waits for the one before: the loads alone
// set the pace. Returns a fold of them, so no load can be left out.
template <class Isa>
inline typename Isa::Vec Loads(const uint8_t* a, const uint8_t* b, size_t bytes,
                               long passes) {
  typedef typename Isa::Vec V;
  const size_t n = Isa::kBytes;
  V x0 = Isa::Load(a), x1 = x0, x2 = x0, x3 = x0, x4 = x0, x5 = x0, x6 = x0,
    x7 = x0;
  for (long p = 0; p < passes; p++)
    for (size_t i = 0; i + 4 * n <= bytes; i += 4 * n) {
      x0 = Isa::Or(x0, Isa::Load(a + i));
      x1 = Isa::Or(x1, Isa::Load(b + i));
      x2 = Isa::Or(x2, Isa::Load(a + i + n));
      x3 = Isa::Or(x3, Isa::Load(b + i + n));
      x4 = Isa::Or(x4, Isa::Load(a + i + 2 * n));
      x5 = Isa::Or(x5, Isa::Load(b + i + 2 * n));
      x6 = Isa::Or(x6, Isa::Load(a + i + 3 * n));
      x7 = Isa::Or(x7, Isa::Load(b + i + 3 * n));
    }
  return Isa::Or(Isa::Or(Isa::Or(x0, x1), Isa::Or(x2, x3)),
                 Isa::Or(Isa::Or(x4, x5), Isa::Or(x6, x7)));
}

template <class Isa>
inline void Stores(uint8_t* d, size_t bytes, long passes, typename Isa::Vec v) {
  const size_t n = Isa::kBytes;
  for (long p = 0; p < passes; p++) {
    for (size_t i = 0; i + 4 * n <= bytes; i += 4 * n) {
      Isa::Store(d + i, v);
      Isa::Store(d + i + n, v);
      Isa::Store(d + i + 2 * n, v);
      Isa::Store(d + i + 3 * n, v);
    }
    // Each pass's stores are made, not merged into the last pass's.
    __asm__ volatile("" ::: "memory");
  }
}

// Four vectors a step, all loads before the stores, as the kernels' loop.
template <class Isa>
inline void Both(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t bytes,
                 long passes) {
  const size_t n = Isa::kBytes;
  for (long p = 0; p < passes; p++) {
    for (size_t i = 0; i + 4 * n <= bytes; i += 4 * n) {
      typename Isa::Vec r0 = Isa::Or(Isa::Load(a + i), Isa::Load(b + i));
      typename Isa::Vec r1 =
          Isa::Or(Isa::Load(a + i + n), Isa::Load(b + i + n));
      typename Isa::Vec r2 =
          Isa::Or(Isa::Load(a + i + 2 * n), Isa::Load(b + i + 2 * n));
      typename Isa::Vec r3 =
          Isa::Or(Isa::Load(a + i + 3 * n), Isa::Load(b + i + 3 * n));
      Isa::Store(d + i, r0);
      Isa::Store(d + i + n, r1);
      Isa::Store(d + i + 2 * n, r2);
      Isa::Store(d + i + 3 * n, r3);
    }
    __asm__ volatile("" ::: "memory");
  }
}

}  // namespace port_loops

// One instruction set's loops, as the timing calls them. loads returns a
// byte of its fold.
typedef struct PortLoops {
  const char* isa;
  int vectorBytes;
  uint8_t (*loads)(const uint8_t* a, const uint8_t* b, size_t bytes,
                   long passes);
  void (*stores)(uint8_t* d, size_t bytes, long passes);
  void (*both)(uint8_t* d, const uint8_t* a, const uint8_t* b, size_t bytes,
               long passes);
} PortLoops;

template <class Isa>
uint8_t LoadsOf(const uint8_t* a, const uint8_t* b, size_t bytes, long passes) {
  return Isa::Fold(port_loops::Loads<Isa>(a, b, bytes, passes));
}

template <class Isa>
void StoresOf(uint8_t* d, size_t bytes, long passes) {
  port_loops::Stores<Isa>(d, bytes, passes, Isa::Fill());
}

template <class Isa>
constexpr PortLoops PortLoopsOf(const char* isa) {
  return {isa, Isa::kBytes, LoadsOf<Isa>, StoresOf<Isa>, port_loops::Both<Isa>};
}

// The widest set this CPU runs, from those of its architecture.
PortLoops WidestPortLoops(void);
