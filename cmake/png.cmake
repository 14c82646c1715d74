# PNG for the emulated host (target tessel_host): libpng where the target has it; where it does not
# (MinGW-w64 from Debian), host/png_codec_stb.cpp on the stb headers, which are header-only and serve
# any target. Where both exist, the stb codec is built too and tested against libpng.
include(${CMAKE_CURRENT_LIST_DIR}/build_machine_headers.cmake)
find_package(PNG)
tessel_build_machine_headers(TESSEL_STB_INCLUDE_DIR stb)
if(PNG_FOUND)
  target_link_libraries(tessel_host PUBLIC PNG::PNG)
elseif(TESSEL_STB_INCLUDE_DIR)
  target_compile_definitions(tessel_host PRIVATE TESSEL_PNG_WITH_STB)
else()
  message(FATAL_ERROR "PNG files need libpng or, where libpng is missing, the stb headers (Debian: libstb-dev)")
endif()
if(TESSEL_STB_INCLUDE_DIR)
  target_include_directories(tessel_host SYSTEM PRIVATE ${TESSEL_STB_INCLUDE_DIR})
  target_compile_definitions(tessel_host PUBLIC TESSEL_HAVE_STB_PNG_CODEC)
else()
  set_source_files_properties(${CMAKE_SOURCE_DIR}/host/png_codec_stb.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()
