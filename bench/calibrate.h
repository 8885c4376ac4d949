#pragma once

#include "bench/bench_options.h"

// avgblend-bench --calibrate: the dispatcher's kernel with ordinary and with
// streaming stores over working sets from 1 MiB to four times the last-level
// cache on one thread and, with options->threads above one, on that many
// too; a table of the last sweep, where streaming starts to win beside where
// the dispatcher streams, and the StreamRule the crossovers measure, kept in
// options->savePath when it is set. Returns 1, or 0 after a message.
int RunCalibration(const BenchOptions* options);
