# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The
# programs run on the x86-64 host itself, with the i386 C library
# (dpkg --add-architecture i386; apt-get install libc6:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOLVEX_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
# What the package's Architecture field says.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
