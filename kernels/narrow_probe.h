#pragma once

#include <cstddef>

#include "kernels/blend_isa.h"

// Times wide's ordinary kernel against narrow's on threads threads over
// planes of 8 KiB upward, doubling, below upTo bytes a plane (at most 2
// MiB, past every L2), and returns in *from and *to the plane sizes between
// which narrow is faster: the longest run of sizes where it won, at least
// two sizes long, its ends halfway (geometrically) to the sizes around it.
// Returns 0, with neither set, when narrow won at no two sizes in a row or
// nothing could be timed. Takes some 10 ms.
int ProbeNarrowerRange(const BlendIsa* wide, const BlendIsa* narrow,
                       int threads, size_t upTo, size_t* from, size_t* to);
