# Sanitizer and fuzzing instrumentation for every target of the build.
#
#   ROVELIN_SANITIZE=address,undefined   ASan + UBSan (gcc or clang)
#   ROVELIN_SANITIZE=thread              TSan, for the tests labelled `tsan`
#   ROVELIN_BUILD_FUZZ=ON                the libFuzzer targets in fuzz/ (clang)
#
# Every finding stops the program: UBSan does not recover, so a test or a
# fuzz target fails on the first one.
set(ROVELIN_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread (empty: none)")
option(ROVELIN_BUILD_FUZZ "Build the libFuzzer targets in fuzz/ (clang only)" OFF)

if(ROVELIN_SANITIZE)
  add_compile_options(-fsanitize=${ROVELIN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ROVELIN_SANITIZE})
endif()

if(ROVELIN_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ROVELIN_BUILD_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Coverage for the fuzzers in every library they reach; the fuzzer's own
  # main is linked only into the fuzz targets.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
