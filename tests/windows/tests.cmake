# The Windows builds, checked from the Linux side: tessel_windows_tests reads the DLLs of a
# `cmake --preset windows-x86` and a `windows-x64` build as files and runs the x64 tessel.exe under wine
# against the Linux tessel. Point it at those builds (.ci/windows does):
#   -DTESSEL_WINDOWS_X86_DIR=<build-windows-x86> -DTESSEL_WINDOWS_X64_DIR=<build-windows-x64>
# Without them its tests are skipped. A program of its own, so that naming the builds rebuilds only it.
set(TESSEL_WINDOWS_X86_DIR "" CACHE PATH "Folder of the windows-x86 build, for the static checks")
set(TESSEL_WINDOWS_X64_DIR "" CACHE PATH "Folder of the windows-x64 build, for the static checks and the wine run")
set(TESSEL_WINE "" CACHE FILEPATH "The wine loader for 64-bit programs (empty: found on the PATH)")
set(wine ${TESSEL_WINE})
if(TESSEL_WINDOWS_X64_DIR AND NOT wine)
  # Debian's wine64 package puts its loader in /usr/lib/wine; the wine package adds /usr/bin/wine.
  find_program(TESSEL_WINE_FOUND NAMES wine64 wine PATHS /usr/lib/wine)
  if(TESSEL_WINE_FOUND)
    set(wine ${TESSEL_WINE_FOUND})
  endif()
endif()

add_executable(tessel_windows_tests ${CMAKE_CURRENT_LIST_DIR}/pe_image.cpp ${CMAKE_CURRENT_LIST_DIR}/pe_static_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wine_run.cpp)
target_include_directories(tessel_windows_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tessel_windows_tests PRIVATE tessel_plugin tessel_host GTest::gtest GTest::gtest_main)
add_dependencies(tessel_windows_tests CRVTessel tessel)
target_compile_definitions(tessel_windows_tests PRIVATE
  TESSEL_PLUGIN_PATH="$<TARGET_FILE:CRVTessel>"
  TESSEL_CLI_PATH="$<TARGET_FILE:tessel>"
  TESSEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TESSEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
  TESSEL_WINDOWS_X86_DIR="${TESSEL_WINDOWS_X86_DIR}"
  TESSEL_WINDOWS_X64_DIR="${TESSEL_WINDOWS_X64_DIR}"
  TESSEL_WINE="${wine}")
gtest_discover_tests(tessel_windows_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS windows)
