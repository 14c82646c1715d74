# The concurrency tests alone (instances rendering on threads, tessel --jobs), for the ThreadSanitizer
# stage of CI (.ci/tsan), which builds this target and runs the tests named Parallel*.
add_executable(tessel_parallel_tests EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/../host/instances_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../cli/sequence_test.cpp)
target_include_directories(tessel_parallel_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tessel_parallel_tests PRIVATE tessel_host tessel_scene GTest::gtest GTest::gtest_main)
add_dependencies(tessel_parallel_tests CRVTessel tessel)
target_compile_definitions(tessel_parallel_tests PRIVATE
  TESSEL_PLUGIN_PATH="$<TARGET_FILE:CRVTessel>"
  TESSEL_CLI_PATH="$<TARGET_FILE:tessel>"
  TESSEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
