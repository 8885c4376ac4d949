#pragma once

#include <pthread.h>

// Binding threads to CPUs, as the system does it: thread_pin_linux.cpp with
// sched_getaffinity and pthread_setaffinity_np, thread_pin_windows.cpp with
// the process's and a thread's affinity masks (the first 64 CPUs, those of
// the process's group).

// The CPUs this process may run on, lowest first, at most max of them.
// Returns how many, 0 when the system does not say.
int ListAllowedCpus(int* cpus, int max);

// Binds thread to cpu alone. Returns 1, or 0 when the system refused.
int PinThread(pthread_t thread, int cpu);
