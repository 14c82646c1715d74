# Header-only libraries of the build machine (nlohmann-json, stb) for any target. A cross build cannot
# put the build machine's /usr/include on its include path (its C library headers would shadow the
# target's), so the one library folder is linked into the build tree and included from there.
#
# tessel_build_machine_headers(OUT folder): OUT = a directory holding `folder` (e.g. "stb"), or empty
# when the build machine does not have it.
function(tessel_build_machine_headers out folder)
  find_path(TESSEL_HEADERS_${folder} ${folder} PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH
    NO_DEFAULT_PATH)
  set(dir "")
  if(TESSEL_HEADERS_${folder})
    if(CMAKE_CROSSCOMPILING)
      set(dir ${CMAKE_BINARY_DIR}/build-machine-headers/${folder}-include)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${TESSEL_HEADERS_${folder}}/${folder} ${dir}/${folder} SYMBOLIC)
    else()
      set(dir ${TESSEL_HEADERS_${folder}})
    endif()
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
