/*
 * Fills the BenchSource array that the measurements read, from two image files or from a list of
 * sizes. With images, both files are loaded, compared in size and checked for pixels before the
 * source points into their payloads, so those payloads must outlive the source. Without images
 * only width and height are set.
 */
#include "bench/run/bench_images.h"

#include <cstdio>
#include <cstring>

#include "bitmap/size_check.h"
#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"

// The loader's name and size lines go to stderr, so that stdout holds only
// the table.
static int LoadBoth(const BenchOptions* options, BYTE** image1, BYTE** image2,
                    BITMAPFILEHEADER* header1, BITMAPFILEHEADER* header2) {
  const char* lead = "avgblend-bench: ";
  // The && stops at the first failure, so the second file is not opened after the first one
  // failed.
  return LoadBitmapFileTo(options->image1, stderr, lead, image1, header1) &&
         LoadBitmapFileTo(options->image2, stderr, lead, image2, header2);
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

int ReadBenchSources(const BenchOptions* options, BYTE** image1, BYTE** image2,
                     BenchSource sources[kMaxBenchSizes]) {
  // Zeroing leaves pixels1 and pixels2 null for sizes that come without images.
  memset(sources, 0, kMaxBenchSizes * sizeof *sources);
  if (options->image1)
    return LoadBenchImages(options, image1, image2, &sources[0]) ? 1 : 0;
  BenchSize sizes[kMaxBenchSizes];
  int count = options->sizeCount;
  if (count > 0)
    memcpy(sizes, options->sizes, sizeof sizes);
  else
    count = DefaultBenchSizes(sizes);
  for (int s = 0; s < count; s++) {
    sources[s].width = sizes[s].width;
    sources[s].height = sizes[s].height;
  }
  return count;
}
