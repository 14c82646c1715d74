# The frei0r filter's tests load the built tessel.so by path, as the hosts do; its time rules are
# also compiled in to be tested directly. The real hosts (ffmpeg, melt, gst-launch) run the filter
# only in builds without sanitizers: an instrumented library cannot be loaded into them.
if(TARGET tessel_frei0r)
  add_dependencies(tessel_tests tessel_frei0r)
  target_sources(tessel_tests PRIVATE ${CMAKE_SOURCE_DIR}/frei0r/time_unit.cpp)
  target_include_directories(tessel_tests PRIVATE ${FREI0R_INCLUDE_DIR})
  target_compile_definitions(tessel_tests PRIVATE TESSEL_FREI0R_PATH="$<TARGET_FILE:tessel_frei0r>")
  if(NOT TESSEL_SANITIZE)
    target_compile_definitions(tessel_tests PRIVATE TESSEL_REAL_HOSTS=1)
  endif()
endif()

# The threads test joins the concurrency tests that CI runs under ThreadSanitizer (.ci/tsan); their
# target is defined by a later tests.cmake, hence at the end of this folder's processing.
set(TESSEL_FREI0R_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
function(tessel_frei0r_parallel_tests)
  if(TARGET tessel_parallel_tests AND TARGET tessel_frei0r)
    target_sources(tessel_parallel_tests PRIVATE ${TESSEL_FREI0R_TEST_DIR}/frei0r_parallel_test.cpp)
    target_include_directories(tessel_parallel_tests PRIVATE ${FREI0R_INCLUDE_DIR})
    add_dependencies(tessel_parallel_tests tessel_frei0r)
    target_compile_definitions(tessel_parallel_tests PRIVATE TESSEL_FREI0R_PATH="$<TARGET_FILE:tessel_frei0r>")
  endif()
endfunction()
cmake_language(DEFER CALL tessel_frei0r_parallel_tests)
