#pragma once

#include <cstdint>

#include "kernels/blend_bytes.h"

// One blend split into bands for the threaded driver: band k of count is
// worker k's, band 0 the caller's, each cut into chunks.
typedef struct BandJob {
  BlendBytesFn kernel;
  uint8_t* dst;
  const uint8_t* src1;
  const uint8_t* src2;
  size_t bytes;
  int count;   // bands
  int chunks;  // chunks a band
} BandJob;

// The current job and its ticket: the job's number shifted left by 16,
// or'ed with how many workers take a band of it (bands 1..helpers). A ticket
// with no helpers is a job still being written, which no worker joins.
uint64_t LoadJobTicket(void);

// Writes job number's record; until OpenJob its ticket says no worker may
// join. Only the caller that holds the driver calls these two.
void PostJob(const BandJob* job, uint64_t number);
void OpenJob(uint64_t number, int helpers);

// Copies the record of the job whose ticket is ticket into out. Returns 1,
// or 0 when that job is no longer the current one: then out may mix two
// jobs' fields and must not be used.
int CopyJob(BandJob* out, uint64_t ticket);
