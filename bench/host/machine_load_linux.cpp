/*
 * Asks getloadavg for its first figure only, the one-minute average.
 */
#include <cstdlib>

#include "bench/host/machine_load.h"

int ReadMachineLoad(double* load) { return getloadavg(load, 1) == 1; }

const char* MachineLoadName(void) { return "1-minute load average"; }
