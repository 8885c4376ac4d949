#pragma once

#include <cstddef>

#include "bench/report/report.h"

// When a run's figures are not to be trusted, as --help and docs/bench.md
// state it: a row whose runs spread more than kTrustSpread (the median
// absolute deviation over the median), a core clock whose two readings
// differ by more than kTrustClockMove of the faster, or a load before the
// run that leaves the run's threads fewer CPUs than they need, with
// kTrustLoadMargin of slack.
extern const double kTrustSpread;
extern const double kTrustClockMove;
extern const double kTrustLoadMargin;

// The warning as one line without its end ("warning: ..."), or "" when
// nothing says the figures are unsteady. Returns 1 when there is one.
int FormatTrustWarning(const BenchRun* run, char* text, size_t size);
