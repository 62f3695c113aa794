# What every cross build for Linux shares; the toolchain file that includes
# this sets KOLVEX_CROSS_TRIPLE (Debian's name for the target, as in
# s390x-linux-gnu) and, where the programs cannot run natively,
# KOLVEX_CROSS_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KOLVEX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KOLVEX_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KOLVEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(KOLVEX_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOLVEX_CROSS_EMULATOR} -L /usr/${KOLVEX_CROSS_TRIPLE})
endif()
# The C++ runtime in every program, so that only the C library is needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
