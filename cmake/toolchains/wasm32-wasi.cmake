# The core and the program's texts as a WebAssembly module for the browser
# page (scripts/web.sh): Debian's clang for wasm32-wasi, with wasi-libc and
# libc++ for that target, built without exceptions or RTTI.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(KOLVEX_WEB ON)
set(CMAKE_CXX_COMPILER clang++-14)
# wasm objects need an archiver that writes their index (GNU ar does not).
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
