// Linked into a copy of avgblend with --wrap for malloc and posix_memalign
// (under _aligned_malloc): an allocation of exactly AVGBLEND_FAIL_BYTES
// bytes fails as when memory runs out, so that a test reaches the program's
// ways out on a failed allocation with the real program flow around them.
#include <errno.h>
#include <stdlib.h>

extern "C" {
void* __real_malloc(size_t size);
int __real_posix_memalign(void** block, size_t alignment, size_t size);
}

static int Fails(size_t size) {
  // getenv allocates nothing, so it is safe to call from malloc.
  static const char* failing = getenv("AVGBLEND_FAIL_BYTES");
  return failing != NULL && size == strtoull(failing, NULL, 10);
}

extern "C" {
void* __wrap_malloc(size_t size) {
  if (Fails(size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __real_malloc(size);
}

int __wrap_posix_memalign(void** block, size_t alignment, size_t size) {
  if (Fails(size)) return ENOMEM;
  return __real_posix_memalign(block, alignment, size);
}
}
