/*
 * Fills text with a message naming the peer's package, cut to size.
 */
#include <cstdio>

#include "bench/peers/peers.h"

void DescribeAbsentPeer(const BenchPeer* peer, char* text, size_t size) {
  snprintf(text, size, "%s was not found when avgblend-bench was built",
           peer->package);
}
