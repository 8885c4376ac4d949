#pragma once

#include <cstddef>

#include "kernels/blend_isa.h"
#include "kernels/cache_topology.h"

// How long the probe may take, allocation included.
extern const double kStreamProbeBudgetMs;

// Times isa's ordinary against its streaming kernel on threads threads over
// working sets from 1.5 times the L2s of the threads upward, doubling, to
// four times the L3 (at most kStreamProbeLargest), and returns the working
// set above which streaming wins: the geometric middle between the last set
// where the ordinary stores won and the first of two in a row where
// streaming did (sets where neither won by a few percent do not count
// either way), the L2s themselves when the ordinary stores won nowhere
// before that, or four times the largest set timed when streaming never
// won. Stops climbing once the budget is spent (the first set is always
// timed). Returns 0 when nothing could be timed; *ms is the time it took.
size_t ProbeStreamAbove(const BlendIsa* isa,
                        const CacheLevel levels[kCacheLevels], int threads,
                        double* ms);
