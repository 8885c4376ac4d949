#include "blend/blend_threaded.h"

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

static const size_t kLine = 64;

// Where band k of count ends, as an offset from dst: a line boundary of dst,
// or the end.
static size_t BandEnd(const BYTE* dst, size_t bytes, int k, int count) {
  if (k + 1 >= count) return bytes;
  size_t share = bytes / (size_t)count * (size_t)(k + 1) +
                 bytes % (size_t)count * (size_t)(k + 1) / (size_t)count;
  uintptr_t end =
      ((uintptr_t)dst + share + kLine - 1) & ~(uintptr_t)(kLine - 1);
  size_t offset = (size_t)(end - (uintptr_t)dst);
  return offset < bytes ? offset : bytes;
}

void BlendBytesThreaded(BlendBytesFn kernel, BYTE* dst, const BYTE* src1,
                        const BYTE* src2, size_t bytes, int threads) {
  int count = threads < 1 ? 1 : threads;
  size_t lines = bytes / kLine + 1;
  if ((size_t)count > lines) count = (int)lines;
  std::vector<std::thread> workers;
  workers.reserve((size_t)count);
  size_t start = BandEnd(dst, bytes, 0, count);
  for (int k = 1; k < count; k++) {
    size_t end = BandEnd(dst, bytes, k, count);
    if (end > start) {
      // A thread that cannot be started leaves its band to this one: slower,
      // never a missing band.
      try {
        workers.emplace_back(kernel, dst + start, src1 + start, src2 + start,
                             end - start);
      } catch (const std::system_error&) {
        kernel(dst + start, src1 + start, src2 + start, end - start);
      }
    }
    start = end;
  }
  kernel(dst, src1, src2, BandEnd(dst, bytes, 0, count));
  for (std::thread& worker : workers) worker.join();
}
