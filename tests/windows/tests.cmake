# The Windows builds, checked from the Linux suite. Given the folders of a `cmake --preset windows-x86`
# and a `cmake --preset windows-x64` build (.ci/windows passes them), the WindowsBuild tests read both
# DLLs as files and run the x64 tessel.exe under wine; without them those tests are skipped.
set(TESSEL_WINDOWS_X86_DIR "" CACHE PATH "Folder of the windows-x86 build, for the static checks")
set(TESSEL_WINDOWS_X64_DIR "" CACHE PATH "Folder of the windows-x64 build, for the static checks and the wine run")
set(TESSEL_WINE "" CACHE FILEPATH "The wine loader for 64-bit programs (empty: found on the PATH)")
if(TESSEL_WINDOWS_X64_DIR AND NOT TESSEL_WINE)
  find_program(TESSEL_WINE_FOUND NAMES wine64 wine)
  if(TESSEL_WINE_FOUND)
    set(TESSEL_WINE ${TESSEL_WINE_FOUND})
  endif()
endif()
target_compile_definitions(tessel_tests PRIVATE
  TESSEL_WINDOWS_X86_DIR="${TESSEL_WINDOWS_X86_DIR}"
  TESSEL_WINDOWS_X64_DIR="${TESSEL_WINDOWS_X64_DIR}"
  TESSEL_WINE="${TESSEL_WINE}")
