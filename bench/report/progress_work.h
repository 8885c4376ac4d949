#pragma once

#include <cstddef>

// The arithmetic of the progress display: how far a run has come by the work
// it expects, and how long the rest should take at the pace so far.

// The work of one size, in bytes blended: the plane's bytes times the blends
// each of entries makes at repeat runs. Sizes differ by a thousandfold, so
// counting sizes alone would misjudge the run.
double SizeWork(double planeBytes, int entries, int repeat);

// The share (0..1) of a run of count sizes with work[0..count) that is done
// when the sizes before index are and share (0..1) of size index is.
double RunShare(const double* work, int count, int index, double share);

// Seconds still to go when share of the work took elapsed seconds; -1 for
// the first second, whose pace says little.
double RemainingSeconds(double elapsed, double share);

// "0:07", "12:05", "1:02:07": whole seconds for people.
void FormatDuration(double seconds, char* text, size_t size);
