// The Windows C runtime's extensions that the program calls, over POSIX.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "platform/platform.h"

// _MAX_DIR, _MAX_FNAME and _MAX_EXT: the sizes of the caller's buffers.
enum { kPartSize = 256 };

// Cuts at a character boundary, so a truncated UTF-8 name stays valid.
static void CopyPart(char* out, const char* begin, size_t length) {
  if (out == NULL) return;
  if (length >= kPartSize) {
    length = kPartSize - 1;
    while (length > 0 && ((unsigned char)begin[length] & 0xC0) == 0x80) {
      --length;
    }
  }
  memcpy(out, begin, length);
  out[length] = '\0';
}

// No drives here, and '/' is the only separator: a backslash is an
// ordinary byte of a file name. The extension starts at the last dot of the
// name part, not counting the leading dots of a name like ".bashrc".
void _splitpath(const char* path, char* drive, char* dir, char* name,
                char* ext) {
  if (drive != NULL) drive[0] = '\0';
  if (path == NULL) path = "";
  size_t length = strlen(path);
  size_t nameStart = length;
  while (nameStart > 0 && path[nameStart - 1] != '/') --nameStart;
  size_t firstNonDot = nameStart;
  while (firstNonDot < length && path[firstNonDot] == '.') ++firstNonDot;
  size_t extStart = length;
  for (size_t i = length; i > firstNonDot; --i) {
    if (path[i - 1] == '.') {
      extStart = i - 1;
      break;
    }
  }
  CopyPart(dir, path, nameStart);
  CopyPart(name, path + nameStart, extStart - nameStart);
  CopyPart(ext, path + extStart, length - extStart);
}

void* _aligned_malloc(size_t size, size_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return NULL;
  }
  // posix_memalign wants a multiple of the pointer size; any larger power
  // of two is also aligned to the smaller one asked for.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* block = NULL;
  // Size 0 still gives a block of its own, as malloc(0) does here.
  int failed = posix_memalign(&block, alignment, size != 0 ? size : 1);
  if (failed) {
    errno = failed;
    return NULL;
  }
  return block;
}

void _aligned_free(void* block) { free(block); }

int _fseeki64(FILE* file, int64_t offset, int origin) {
  if (sizeof(off_t) < sizeof(int64_t) && offset != (off_t)offset) {
    errno = EOVERFLOW;
    return -1;
  }
  return fseeko(file, (off_t)offset, origin);
}
