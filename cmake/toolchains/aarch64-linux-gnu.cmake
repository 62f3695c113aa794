# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu; the programs
# run under qemu-aarch64 with the cross libraries as their root.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KOLVEX_CROSS_TRIPLE aarch64-linux-gnu)
set(KOLVEX_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
