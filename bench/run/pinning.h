#pragma once

// --pin: one thread per CPU. The bench's thread (the threaded driver's
// caller) takes the first CPU this process may run on, the driver's
// worker k the (k+1)-th.

// Pins threads threads so. Returns how many CPUs it pinned them to, or 0
// after a line on stderr saying why it could not.
int PinBenchThreads(int threads);

// The CPUs PinBenchThreads pinned, the caller's first.
const int* PinnedCpus(void);
