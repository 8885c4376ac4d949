#pragma once

#include "bench/run/bench_options.h"
#include "bench/measure/measure.h"

// Loads the two images named in options with avgblend's loader and checks
// and points source at their pixels. The loader's name and size lines go to
// stderr behind "avgblend-bench: ", so stdout holds only the table; its error
// lines stay as they are. Returns 1, or 0 after one message; the payloads in
// *image1 and *image2 are the caller's to free either way.
int LoadBenchImages(const BenchOptions* options, BYTE** image1, BYTE** image2,
                    BenchSource* source);

// The sizes to measure and their sources: the images' size, --size, or the
// default sweep. Returns how many, or 0 after a message.
int ReadBenchSources(const BenchOptions* options, BYTE** image1, BYTE** image2,
                     BenchSource sources[kMaxBenchSizes]);
