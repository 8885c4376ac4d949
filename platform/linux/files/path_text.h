// Text from outside that should name a path: a line typed or piped in, or a
// chooser's answer. It is kept up to a bound and counted beyond, so that a
// refusal can say how long it really was.
#pragma once

#include <limits.h>
#include <stddef.h>

// Bytes of a line kept: no line that long is taken.
enum { kMaxLineKept = 4096 };
// A kept line may get a home put before it, and then the current directory.
enum { kPathTextSize = kMaxLineKept + 2 * PATH_MAX + 1 };

// The first kept bytes, NUL-terminated (they may hold NULs of their own),
// and length, the count of all the bytes: more than kept when it was cut.
struct PathText {
  char text[kPathTextSize];
  size_t kept;
  size_t length;
};

void ClearPathText(PathText* path);

// Adds length bytes, keeping those that fit.
void AppendPathText(PathText* path, const char* bytes, size_t length);

// Keeps the first length bytes of it, which must be at most its length.
void ShortenPathText(PathText* path, size_t length);
