#pragma once

#include <cstddef>

// avgblend's loader prints its name and size lines to stdout, as avgblend
// must. While the bench loads its images they go to stderr instead, each
// behind "avgblend-bench: " and in order with the loader's errors there, so
// that stdout holds only the table. loader_lines_linux.cpp and
// loader_lines_windows.cpp divert the stream.

// Starts the diversion. Returns 1, or 0 with nothing diverted.
int DivertLoaderLines(void);

// Ends it; by its return everything the loader printed is on stderr.
void EndLoaderLines(void);

// Writes bytes of the loader's stdout to stderr, a prefix before each line.
void PassLoaderLines(const char* bytes, size_t size);
