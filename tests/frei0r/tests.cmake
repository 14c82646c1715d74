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
