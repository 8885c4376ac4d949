/*
 * Reads and sets affinity through a fixed-size cpu_set_t, covering CPUs below CPU_SETSIZE.
 */
#include <sched.h>

#include "kernels/thread_pin.h"

int ListAllowedCpus(int* cpus, int max) {
  cpu_set_t set;
  // 0 means the calling thread: once pinned, it would list only its own CPU.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int count = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && count < max; cpu++)
    if (CPU_ISSET(cpu, &set)) cpus[count++] = cpu;
  return count;
}

int PinThread(pthread_t thread, int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}
