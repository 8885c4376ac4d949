#pragma once

#include "bench/stream/stream_rule.h"

// A streaming rule measured by avgblend-bench --calibrate, kept in a small
// text file so later runs can use it:
//
//   # avgblend-bench --calibrate --threads 15, 2026-12-22T20:40:00Z
//   cpu AMD EPYC 7B13 64-Core Processor
//   share-of-cache 0.197
//   l3-shared-by 1
//
// l3-shared-by 0 keeps the CPU's word. Lines starting with "#" are comments.

// Writes rule, measured on cpu, with a comment line naming how. Returns 1,
// or 0 after a message.
int SaveStreamRule(const char* path, const StreamRule* rule, const char* cpu,
                   const char* comment);

// Reads path into rule. A file measured on another CPU than cpu, a line it
// does not know or a value out of range is refused. Returns 1, or 0 after a
// message naming the file and the reason.
int LoadStreamRule(const char* path, const char* cpu, StreamRule* rule);
