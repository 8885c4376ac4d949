#pragma once

// The median of count values (0 for none), and their spread: the median
// absolute deviation from the median, over the median (NAN where the
// median is not above 0). What every row and limit of the bench reports.
double MedianOf(const double* values, int count);
double SpreadOf(const double* values, int count);
