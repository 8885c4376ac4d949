#pragma once

// How busy the machine is, read before and after a run so that a reader can
// tell figures taken on a quiet machine from those taken beside other work.
// Linux has the kernel's load average (machine_load_linux.cpp); Windows has
// no such figure, so the CPUs' busy time over a short span stands for it
// (machine_load_windows.cpp).

// The load now into *load. Returns 1, or 0 when the system offers none.
int ReadMachineLoad(double* load);

// What ReadMachineLoad reads, for the reports: "1-minute load average".
const char* MachineLoadName(void);
