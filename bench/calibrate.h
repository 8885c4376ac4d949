#pragma once

#include "bench/bench_options.h"

// avgblend-bench --calibrate: the dispatcher's kernel with ordinary and with
// streaming stores over working sets from 1 MiB to four times the last-level
// cache at options->threads, a table of both, and where streaming starts to
// win beside where the dispatcher streams. Returns 1, or 0 after a message.
int RunCalibration(const BenchOptions* options);
