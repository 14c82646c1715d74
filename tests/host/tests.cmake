# Libraries the loader tests point the emulated host at: one with no PiPL, one whose PiPL is not an
# effect's.
add_library(tessel_not_a_plugin SHARED ${CMAKE_CURRENT_LIST_DIR}/not_a_plugin.c)
add_library(tessel_wrong_pipl SHARED ${CMAKE_CURRENT_LIST_DIR}/wrong_pipl.c)
add_dependencies(tessel_tests tessel_not_a_plugin tessel_wrong_pipl)
target_compile_definitions(tessel_tests PRIVATE
  TESSEL_NOT_A_PLUGIN_PATH="$<TARGET_FILE:tessel_not_a_plugin>"
  TESSEL_WRONG_PIPL_PATH="$<TARGET_FILE:tessel_wrong_pipl>")
