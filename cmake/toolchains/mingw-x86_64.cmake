# 64-bit Windows (x86_64-w64-mingw32), the windows-x64 preset.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
