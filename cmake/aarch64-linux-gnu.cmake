# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and
# the arm64 multiarch libraries (libx11-dev:arm64, libgtest-dev:arm64 ...),
# which live under /usr/lib/aarch64-linux-gnu beside the host's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Only the arm64 libraries: the host's /usr/lib/x86_64-linux-gnu is never
# searched for this architecture, and pkg-config reads the arm64 .pc files.
set(ENV{PKG_CONFIG_LIBDIR}
    /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# CTest runs the cross-built programs under QEMU's user-mode emulator (package
# qemu-user-static), which finds the arm64 loader and libraries under / since
# Debian installs them there.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)
