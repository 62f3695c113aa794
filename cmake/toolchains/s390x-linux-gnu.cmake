# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu; the programs
# run under qemu-s390x with the cross libraries as their root.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KOLVEX_CROSS_TRIPLE s390x-linux-gnu)
set(KOLVEX_CROSS_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
