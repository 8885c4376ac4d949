/*
 * Loads the two images of a benchmark run and describes them in a BenchSource. While the loader
 * runs, stdout is swapped for a stream that prefixes each line and passes it to stderr; it is put
 * back before the images are compared. Nothing is freed here, not even after a failure.
 */
#include "bench/bench_images.h"

#include <cstdio>
#include <cstring>

#include "app/size_check.h"
#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"

static int g_atLineStart = 1;

// Cuts the bytes at line ends and prefixes a piece only at the start of a line. "a\nb" followed by
// "c\n" gives two prefixed lines, "a" and "bc", because g_atLineStart carries over between calls.
static ssize_t WritePrefixed(void*, const char* bytes, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i < size; i++) {
    if (bytes[i] != '\n' && i + 1 < size) continue;
    if (g_atLineStart) fputs("avgblend-bench: ", stderr);
    fwrite(bytes + start, 1, i + 1 - start, stderr);
    g_atLineStart = bytes[i] == '\n';
    start = i + 1;
  }
  return (ssize_t)size;
}

// The loader prints to stdout, as avgblend must. For the time of the load
// stdout is an unbuffered stream that hands every line on to stderr at once,
// so the lines keep their order with the loader's errors there.
static FILE* RedirectStdout(void) {
  cookie_io_functions_t io = {NULL, WritePrefixed, NULL, NULL};
  FILE* lines = fopencookie(NULL, "w", io);
  if (lines == NULL) return NULL;
  setvbuf(lines, NULL, _IONBF, 0);
  fflush(stdout);
  FILE* saved = stdout;
  stdout = lines;
  return saved;
}

static void RestoreStdout(FILE* saved) {
  if (saved == NULL) return;
  fclose(stdout);
  stdout = saved;
}

static int LoadBoth(const BenchOptions* options, BYTE** image1, BYTE** image2,
                    BITMAPFILEHEADER* header1, BITMAPFILEHEADER* header2) {
  FILE* saved = RedirectStdout();
  if (saved == NULL) {
    fprintf(stderr, "avgblend-bench: cannot pass the loader's lines on\n");
    return 0;
  }
  // A failed first load skips the second; stdout is restored either way.
  int loaded = LoadBitmapFile(options->image1, image1, header1) &&
               LoadBitmapFile(options->image2, image2, header2);
  RestoreStdout(saved);
  return loaded;
}

int LoadBenchImages(const BenchOptions* options, BYTE** image1, BYTE** image2,
                    BenchSource* source) {
  BITMAPFILEHEADER header1, header2;
  if (!LoadBoth(options, image1, image2, &header1, &header2)) return 0;
  if (!CheckSameSize(*image1, *image2)) return 0;
  source->width = ImageWidth(*image1);
  source->height = ImageHeight(*image1);
  if (source->width == 0 || source->height == 0) {
    fprintf(stderr, "avgblend-bench: the images have no pixels to blend\n");
    return 0;
  }
  source->pixels1 = PixelData(*image1, &header1);
  source->pixels2 = PixelData(*image2, &header2);
  return 1;
}
