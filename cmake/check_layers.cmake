cmake_minimum_required(VERSION 3.20)

# Checks that includes point only down the layers. Run as a test:
#   cmake -DSOURCE_DIR=<repository> -P cmake/check_layers.cmake
#
# The plug-in's folders, bottom to top, each with the folders below it that it may include (a folder
# may always include its own files). The emulated host may include only hostapi/; every other folder
# is a client of the host and may include anything but the plug-in's folders: hosts and clients reach
# the plug-in only through hostapi/ and the loaded library.
# tests/ and bench/ call stages directly and are not checked. Because each folder lists only folders
# earlier in this table, no two folders can include each other, directly or around a circle.
set(LAYERS hostapi core geometry raster composite services render resources shell)
set(MAY_INCLUDE_hostapi "")
set(MAY_INCLUDE_core "")
set(MAY_INCLUDE_geometry core)
set(MAY_INCLUDE_raster core)
set(MAY_INCLUDE_composite core)
set(MAY_INCLUDE_services core hostapi)
set(MAY_INCLUDE_render core hostapi geometry raster composite services)
set(MAY_INCLUDE_resources hostapi)
set(MAY_INCLUDE_shell core hostapi services render resources)
set(MAY_INCLUDE_host hostapi)
set(PLUGIN_FOLDERS core geometry raster composite services render resources shell)
set(NOT_CHECKED tests bench build cmake)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: pass -DSOURCE_DIR=<repository>")
endif()

# The table itself must point down.
set(seen "")
foreach(layer ${LAYERS})
  foreach(below ${MAY_INCLUDE_${layer}})
    if(NOT below IN_LIST seen)
      message(FATAL_ERROR "check_layers: ${layer}/ may include ${below}/, which is not below it")
    endif()
  endforeach()
  list(APPEND seen ${layer})
endforeach()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.cpp)
set(faults "")
set(checked 0)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(folder STREQUAL source OR folder IN_LIST NOT_CHECKED OR folder MATCHES "^(\\.|build)")
    continue()
  endif()
  set(client FALSE)
  if(folder IN_LIST LAYERS OR folder STREQUAL "host")
    set(allowed ${MAY_INCLUDE_${folder}})
  else()
    set(client TRUE)
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
    if(client)
      if(target IN_LIST PLUGIN_FOLDERS)
        string(STRIP "${line}" line)
        list(APPEND faults "${source}: ${line} (a client reaches the plug-in only through hostapi/)")
      endif()
      continue()
    endif()
    if(target STREQUAL folder OR target IN_LIST allowed)
      continue()
    endif()
    string(STRIP "${line}" line)
    list(JOIN allowed ", " allowed_text)
    list(APPEND faults "${source}: ${line} (${folder}/ may include: ${allowed_text})")
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults n)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "check_layers: ${n} include(s) against the layers:\n  ${text}")
endif()
message(STATUS "check_layers: ${checked} files, every include points down")
