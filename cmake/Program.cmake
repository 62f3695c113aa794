# The command-line program on Linux, POSIX systems and Windows, and what
# goes with it: the fixture writer, the packages, the benchmarks, the
# fuzzers and the tests.

add_executable(kolvex ${KOLVEX_ENTRY_SOURCE})
target_link_libraries(kolvex PRIVATE kolvex_program)
# Linked in, the C++ runtime costs a tool this small neither start-up time nor
# a megabyte and a half of relocated pages.
target_link_options(kolvex PRIVATE -static-libstdc++ -static-libgcc)
if(WIN32)
  # wmain: the arguments in UTF-16; and no DLL but the system's.
  target_link_options(kolvex PRIVATE -municode -static)
endif()

# Writer of dithered monochrome test images (examples, tests, benchmarks).
add_executable(kolvex_fixture tools/fixture.cpp)
target_link_libraries(kolvex_fixture PRIVATE kolvex_core)

# Installing, uninstalling and the packages: the Debian package, the
# Windows zip.
include(${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)

if(KOLVEX_BENCH)
  # The micro-benchmarks need Google Benchmark; bench/run.py and
  # bench/web_speed.py need only what the tool itself does.
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(kolvex_micro bench/micro.cpp)
    target_link_libraries(kolvex_micro PRIVATE kolvex_reference benchmark::benchmark)
    target_compile_definitions(kolvex_micro PRIVATE KOLVEX_BENCH_WORK="${PROJECT_SOURCE_DIR}/bench/work")
  else()
    message(STATUS "Google Benchmark not found (Debian: libbenchmark-dev): no kolvex_micro")
  endif()
  add_executable(kolvex_convert_memory bench/convert_memory.cpp)
  target_link_libraries(kolvex_convert_memory PRIVATE kolvex_core)
endif()

if(KOLVEX_FUZZ)
  foreach(target convert decode)
    add_executable(kolvex_fuzz_${target} tests/fuzz/fuzz_${target}.cpp)
    target_link_libraries(kolvex_fuzz_${target} PRIVATE kolvex_program kolvex_reference)
    target_include_directories(kolvex_fuzz_${target} PRIVATE tests)
    target_link_options(kolvex_fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()

if(KOLVEX_WANT_TESTS AND CMAKE_CROSSCOMPILING)
  # The host's GoogleTest libraries are built for the host: a cross build
  # builds its own from the sources Debian's libgtest-dev ships.
  set(KOLVEX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KOLVEX_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  set(GTest_FOUND TRUE)
elseif(KOLVEX_WANT_TESTS)
  if(KOLVEX_REQUIRE_TESTS)
    find_package(GTest REQUIRED)
  else()
    find_package(GTest QUIET)
  endif()
endif()
if(KOLVEX_WANT_TESTS)
  if(GTest_FOUND)
    enable_testing()
    add_subdirectory(tests)
  else()
    message(STATUS "GoogleTest not found: building the tool without its tests")
  endif()
endif()
