# Instrumentation of the whole build for the libFuzzer targets: coverage for the fuzzer, address and
# undefined-behaviour checks for every byte the plug-in, the host and the readers touch. Included from
# the top CMakeLists before any target, so the plug-in library is instrumented too.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TESSEL_FUZZ needs clang for C and C++ (libFuzzer): "
    "-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(TESSEL_SANITIZE)
  message(FATAL_ERROR "TESSEL_FUZZ already builds with the sanitizers; leave TESSEL_SANITIZE off")
endif()
# The vptr check needs RTTI, which the plug-in is built without.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
  -fno-sanitize-recover=all -g)
add_link_options(-fsanitize=address,undefined)
