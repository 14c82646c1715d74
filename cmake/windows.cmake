# The plug-in as a Windows DLL: the PiPL as a real resource, `main` as its only export, and the
# compiler's runtime linked in, so the library imports system DLLs only.

# pipl_rc runs on the build machine, so it is built with the build machine's compiler.
find_program(TESSEL_BUILD_MACHINE_CXX NAMES c++ g++ REQUIRED)
set(TESSEL_PIPL_RC_TOOL ${CMAKE_BINARY_DIR}/pipl_rc)
set(TESSEL_PIPL_RC ${CMAKE_BINARY_DIR}/pipl.rc)
add_custom_command(OUTPUT ${TESSEL_PIPL_RC_TOOL}
  COMMAND ${TESSEL_BUILD_MACHINE_CXX} -std=c++20 -I${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/resources/pipl.cpp ${CMAKE_SOURCE_DIR}/resources/windows/pipl_rc.cpp
    -o ${TESSEL_PIPL_RC_TOOL}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/pipl.cpp ${CMAKE_SOURCE_DIR}/resources/pipl.h
    ${CMAKE_SOURCE_DIR}/resources/windows/pipl_rc.cpp
  COMMENT "Building pipl_rc for the build machine")
add_custom_command(OUTPUT ${TESSEL_PIPL_RC}
  COMMAND ${TESSEL_PIPL_RC_TOOL} ${TESSEL_PIPL_RC}
  DEPENDS ${TESSEL_PIPL_RC_TOOL}
  COMMENT "Writing the PiPL resource script")
target_sources(CRVTessel PRIVATE ${TESSEL_PIPL_RC})

# The only export is `main`: the module-definition file lists it, which turns automatic exporting off.
target_sources(CRVTessel PRIVATE ${CMAKE_SOURCE_DIR}/shell/exports.def)
target_link_options(CRVTessel PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined)
target_link_libraries(CRVTessel PRIVATE gdi32)

# nlohmann-json is header-only: the build machine's copy serves the Windows tessel. A package
# configuration in the build tree points find_package at it.
include(${CMAKE_CURRENT_LIST_DIR}/build_machine_headers.cmake)
tessel_build_machine_headers(TESSEL_JSON_INCLUDE_DIR nlohmann)
if(TESSEL_JSON_INCLUDE_DIR)
  set(json_config ${CMAKE_BINARY_DIR}/build-machine-packages/nlohmann_json)
  file(WRITE ${json_config}/nlohmann_jsonConfig.cmake
    "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
    "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
    "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
    "    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES \"${TESSEL_JSON_INCLUDE_DIR}\"\n"
    "    INTERFACE_INCLUDE_DIRECTORIES \"${TESSEL_JSON_INCLUDE_DIR}\")\n"
    "endif()\n")
  file(WRITE ${json_config}/nlohmann_jsonConfigVersion.cmake
    "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(nlohmann_json_DIR ${json_config} CACHE PATH "nlohmann-json for the Windows build" FORCE)
endif()

# The host's programs (tessel.exe) carry their runtime too.
add_link_options(-static -static-libgcc -static-libstdc++)
