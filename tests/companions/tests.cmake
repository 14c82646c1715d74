# Test companion libraries: stand-ins for CRVTessel.dll (about box only) and ZQLUtils.dll (about box,
# buttons, help), built under their exact file names into one folder. Tests copy the plug-in and the
# libraries they want beside it into a folder of their own.
set(TESSEL_COMPANION_DIR ${CMAKE_CURRENT_BINARY_DIR}/companions)

add_library(tessel_companion_full SHARED ${CMAKE_CURRENT_LIST_DIR}/companion_full.c
  ${CMAKE_CURRENT_LIST_DIR}/call_record.c)
add_library(tessel_companion_zqlutils SHARED ${CMAKE_CURRENT_LIST_DIR}/zqlutils.c
  ${CMAKE_CURRENT_LIST_DIR}/call_record.c)
foreach(lib tessel_companion_full tessel_companion_zqlutils)
  target_compile_options(${lib} PRIVATE -fvisibility=hidden)
  # The utility stand-in draws through the host's drawing context.
  target_include_directories(${lib} PRIVATE ${CMAKE_SOURCE_DIR})
  # Calls inside a library stay inside it, whichever other library exports the same names.
  target_link_options(${lib} PRIVATE -Wl,-Bsymbolic)
  target_link_libraries(${lib} PRIVATE m ${CMAKE_DL_LIBS})
  set_target_properties(${lib} PROPERTIES PREFIX "" SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${TESSEL_COMPANION_DIR})
endforeach()
set_target_properties(tessel_companion_full PROPERTIES OUTPUT_NAME "CRVTessel")
set_target_properties(tessel_companion_zqlutils PROPERTIES OUTPUT_NAME "ZQLUtils")

add_dependencies(tessel_tests tessel_companion_full tessel_companion_zqlutils)
target_compile_definitions(tessel_tests PRIVATE TESSEL_COMPANION_DIR="${TESSEL_COMPANION_DIR}")
