# Installation and the packages.
#
# Linux:
#   PREFIX/bin/tessel                    the command
#   PREFIX/lib/tessel/tessel-studio      the program `tessel studio` runs (the command with the studio)
#   PREFIX/lib/tessel/CRVTessel.AEX      the plug-in, and its companion libraries when built; an
#                                        installed tessel looks here, relative to itself
#   PREFIX/lib/frei0r-1/                 the frei0r filter (its plug-in lies at ../tessel/)
#   PREFIX/share/tessel/examples/        the example scenes and their texture
#   PREFIX/share/doc/tessel/README.md
#
# `cpack -G DEB` in the build folder makes tessel_VERSION_ARCH.deb for /usr, its dependencies found
# by dpkg-shlibdeps from the libraries the installed programs link.
#
# Windows (the windows-x86 and windows-x64 presets): `cpack` makes CRVTessel-VERSION-windows.zip with
#   x64/CRVTessel.AEX, x64/tessel.exe    this build's plug-in and, beside it, the command
#   x86/CRVTessel.AEX                    the other processor's plug-in, from its own build
#                                        (TESSEL_WINDOWS_OTHER_PLUGIN; the windows-x64 preset names the
#                                        windows-x86 build's)
#   examples/, README.md
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TESSEL_PACKAGE_ARCH x64)
    set(other_arch x86)
  else()
    set(TESSEL_PACKAGE_ARCH x86)
    set(other_arch x64)
  endif()
  set(TESSEL_WINDOWS_OTHER_PLUGIN "" CACHE FILEPATH
    "CRVTessel.AEX of the other processor's Windows build, packed beside this build's")
  # tessel.exe finds the plug-in beside itself.
  install(TARGETS CRVTessel RUNTIME DESTINATION ${TESSEL_PACKAGE_ARCH})
  foreach(companion IN LISTS TESSEL_COMPANION_TARGETS)
    install(TARGETS ${companion} RUNTIME DESTINATION ${TESSEL_PACKAGE_ARCH})
  endforeach()
  if(TARGET tessel)
    target_compile_definitions(tessel PRIVATE TESSEL_VERSION="${PROJECT_VERSION}")
    install(TARGETS tessel RUNTIME DESTINATION ${TESSEL_PACKAGE_ARCH})
  endif()
  if(TESSEL_WINDOWS_OTHER_PLUGIN)
    install(FILES ${TESSEL_WINDOWS_OTHER_PLUGIN} DESTINATION ${other_arch})
  endif()
  install(DIRECTORY examples/ DESTINATION examples PATTERN pictures EXCLUDE)
  install(FILES README.md DESTINATION .)

  set(CPACK_PACKAGE_NAME tessel)
  set(CPACK_PACKAGE_VENDOR "Tessel developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vector figure video effect plug-in with an emulated host and the tessel command")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "CRVTessel-${PROJECT_VERSION}-windows")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

set(TESSEL_INSTALL_PLUGIN_DIR lib/tessel)
set(TESSEL_INSTALL_FREI0R_DIR lib/frei0r-1)
set(TESSEL_INSTALL_DATA_DIR share/tessel)

install(TARGETS CRVTessel LIBRARY DESTINATION ${TESSEL_INSTALL_PLUGIN_DIR})
# Companion libraries the build makes for the plug-in's folder (none yet: the tests build stand-ins).
foreach(companion IN LISTS TESSEL_COMPANION_TARGETS)
  install(TARGETS ${companion} LIBRARY DESTINATION ${TESSEL_INSTALL_PLUGIN_DIR})
endforeach()
if(TARGET tessel)
  target_compile_definitions(tessel PRIVATE TESSEL_VERSION="${PROJECT_VERSION}")
  install(TARGETS tessel RUNTIME DESTINATION bin)
endif()
if(TARGET tessel-studio)
  # `tessel studio` runs it from here, relative to itself.
  target_compile_definitions(tessel-studio PRIVATE TESSEL_VERSION="${PROJECT_VERSION}")
  install(TARGETS tessel-studio RUNTIME DESTINATION ${TESSEL_INSTALL_PLUGIN_DIR})
endif()
if(TARGET tessel_frei0r)
  install(TARGETS tessel_frei0r LIBRARY DESTINATION ${TESSEL_INSTALL_FREI0R_DIR})
endif()
# The scenes and the texture they use; examples/pictures holds the README's pictures only.
install(DIRECTORY examples/ DESTINATION ${TESSEL_INSTALL_DATA_DIR}/examples PATTERN pictures EXCLUDE)
install(FILES README.md DESTINATION share/doc/tessel)

set(CPACK_PACKAGE_NAME tessel)
set(CPACK_PACKAGE_VENDOR "Tessel developers")
set(CPACK_PACKAGE_CONTACT "Tessel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vector figure video effect plug-in with an emulated host and the tessel command")
# One paragraph, lines kept short for the package's control file.
set(CPACK_PACKAGE_DESCRIPTION "Tessel draws one vector figure into every frame of a layer (boxes, stars,
clouds, callouts or a mask path), filled with a colour, a gradient or a texture,
outlined, with extrusion, shadow, glow and blur. The package holds the plug-in
library, the tessel command that renders scene files to PNG pictures through an
emulated host, and example scenes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
