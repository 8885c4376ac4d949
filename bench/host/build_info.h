#pragma once

// How this avgblend-bench was built, for the reports: the compiler and its
// version ("GNU 12.2.0"), the flags every file was compiled with (the
// kernels add their instruction set's) and the build type ("Release").
const char* CompilerName(void);
const char* CompilerFlags(void);
const char* BuildType(void);
