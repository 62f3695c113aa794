# KOLVEX.EXE for real-mode MS-DOS on a 386 or later (scripts/dos.sh):
# Debian's 32-bit x86 compiler emitting 16-bit code (-m16), freestanding,
# without exceptions or RTTI; the program's own runtime (src/app/dos/)
# stands in for the C and C++ libraries. Data at the ABI's own alignment
# (-malign-data=abi), not padded to 32 bytes for speed: every byte of the
# one data segment is a byte less for the widest image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KOLVEX_DOS ON)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_ASM_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-threadsafe-statics -malign-data=abi -D_GLIBCXX_ASSERTIONS -DKOLVEX_DOS")
set(CMAKE_ASM_FLAGS_INIT "-m16")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -Wl,--build-id=none")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
