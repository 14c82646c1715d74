# 32-bit Windows (i686-w64-mingw32), the windows-x86 preset.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
