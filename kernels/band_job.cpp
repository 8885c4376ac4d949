#include "kernels/band_job.h"

// A sequence lock with the ticket as its sequence. The caller closes the
// ticket before it writes a field and opens it once all are written; a
// worker copies the fields and then reads the ticket again. A worker that
// read any field of a later job also sees that job's closing store (the
// two fences pair up), so the ticket it then reads is not the one it
// copied under, and it drops the copy. Without this a worker that had been
// delayed took chunks of the next job under the previous job's number and
// counted them after the caller had reset its count, and the caller
// returned while the job's last chunk was still being written.
//
// Every field is read and written whole (__atomic builtins), so a copy that
// races with the next job's writing holds fields of either job, never torn
// words, and the race is one the language allows.
static BandJob g_job;
static uint64_t g_ticket;

uint64_t LoadJobTicket(void) {
  return __atomic_load_n(&g_ticket, __ATOMIC_SEQ_CST);
}

void PostJob(const BandJob* job, uint64_t number) {
  __atomic_store_n(&g_ticket, number << 16, __ATOMIC_SEQ_CST);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&g_job.kernel, job->kernel, __ATOMIC_RELAXED);
  __atomic_store_n(&g_job.dst, job->dst, __ATOMIC_RELAXED);
  __atomic_store_n(&g_job.src1, job->src1, __ATOMIC_RELAXED);
  __atomic_store_n(&g_job.src2, job->src2, __ATOMIC_RELAXED);
  __atomic_store_n(&g_job.bytes, job->bytes, __ATOMIC_RELAXED);
  __atomic_store_n(&g_job.count, job->count, __ATOMIC_RELAXED);
  __atomic_store_n(&g_job.chunks, job->chunks, __ATOMIC_RELAXED);
}

void OpenJob(uint64_t number, int helpers) {
  __atomic_store_n(&g_ticket, number << 16 | (uint64_t)helpers,
                   __ATOMIC_SEQ_CST);
}

int CopyJob(BandJob* out, uint64_t ticket) {
  out->kernel = __atomic_load_n(&g_job.kernel, __ATOMIC_RELAXED);
  out->dst = __atomic_load_n(&g_job.dst, __ATOMIC_RELAXED);
  out->src1 = __atomic_load_n(&g_job.src1, __ATOMIC_RELAXED);
  out->src2 = __atomic_load_n(&g_job.src2, __ATOMIC_RELAXED);
  out->bytes = __atomic_load_n(&g_job.bytes, __ATOMIC_RELAXED);
  out->count = __atomic_load_n(&g_job.count, __ATOMIC_RELAXED);
  out->chunks = __atomic_load_n(&g_job.chunks, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return __atomic_load_n(&g_ticket, __ATOMIC_RELAXED) == ticket;
}
