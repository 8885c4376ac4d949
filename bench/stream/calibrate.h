#pragma once

#include "bench/run/bench_options.h"

// avgblend-bench --calibrate: the dispatcher's kernel with ordinary and with
// streaming stores over working sets from 1 MiB to four times the last-level
// cache (further with threads), in one sweep on options->threads threads; a
// table of it, where streaming starts to win beside where the dispatcher
// streams, and the StreamRule that crossover measures, kept in
// options->savePath when it is set. Returns 1, or 0 after a message.
int RunCalibration(const BenchOptions* options);
