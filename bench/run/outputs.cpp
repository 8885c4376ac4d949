#include "bench/run/outputs.h"

#include <cerrno>
#include <cstring>

FILE* OpenOutput(const char* path) {
  if (path == NULL) return NULL;
  FILE* file = fopen(path, "w");
  if (file == NULL)
    fprintf(stderr, "avgblend-bench: cannot write %s: %s\n", path,
            strerror(errno));
  return file;
}

int CloseOutput(FILE* file, const char* path, int written) {
  if (file == NULL) return 1;
  if (fclose(file) != 0 || !written) {
    fprintf(stderr, "avgblend-bench: writing %s failed\n", path);
    return 0;
  }
  return 1;
}

void DiscardOutput(FILE* file, const char* path) {
  if (file == NULL) return;
  fclose(file);
  remove(path);
}
