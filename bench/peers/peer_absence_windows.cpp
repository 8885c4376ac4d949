#include <cstdio>

#include "bench/peers/peers.h"

// Debian packages the peers for Linux only.
void DescribeAbsentPeer(const BenchPeer*, char* text, size_t size) {
  snprintf(text, size, "the peers are not built for Windows");
}
