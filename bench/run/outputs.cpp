/*
 * Opens, closes and discards the output files; a null file means that none was asked for, or that
 * opening failed.
 */
#include "bench/run/outputs.h"

#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

FILE* OpenOutput(const char* path) {
  if (path == NULL) return NULL;
  FILE* file = OpenFileUtf8(path, "w");
  if (file == NULL)
    PrintUtf8(stderr, "avgblend-bench: cannot write %s: %s\n", path,
              strerror(errno));
  return file;
}

int CloseOutput(FILE* file, const char* path, int written) {
  if (file == NULL) return 1;
  // fclose comes first, so the file is closed even when written is 0.
  if (fclose(file) != 0 || !written) {
    PrintUtf8(stderr, "avgblend-bench: writing %s failed\n", path);
    return 0;
  }
  return 1;
}

void DiscardOutput(FILE* file, const char* path) {
  if (file == NULL) return;
  fclose(file);
  RemoveFileUtf8(path);
}
