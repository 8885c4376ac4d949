/*
 * Reads and sets affinity as one pointer-wide mask, bit n standing for CPU n.
 */
#include <windows.h>

#include "kernels/thread_pin.h"

int ListAllowedCpus(int* cpus, int max) {
  DWORD_PTR process, system;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  int count = 0;
  for (int cpu = 0; cpu < (int)(8 * sizeof process) && count < max; cpu++)
    if (process >> cpu & 1) cpus[count++] = cpu;
  return count;
}

// winpthreads keeps the system's handle of each thread it starts.
int PinThread(pthread_t thread, int cpu) {
  // Shifting 1 by the mask's full width would be undefined.
  if (cpu < 0 || cpu >= (int)(8 * sizeof(DWORD_PTR))) return 0;
  HANDLE handle = (HANDLE)pthread_gethandle(thread);
  // The call returns the thread's previous mask, so zero means failure.
  return handle && SetThreadAffinityMask(handle, (DWORD_PTR)1 << cpu) != 0;
}
