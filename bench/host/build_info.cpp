#include "bench/host/build_info.h"

// Set for this file alone by bench/CMakeLists.txt.
const char* CompilerName(void) { return AVGBLEND_COMPILER; }
const char* CompilerFlags(void) { return AVGBLEND_CXX_FLAGS; }
const char* BuildType(void) { return AVGBLEND_BUILD_TYPE; }
