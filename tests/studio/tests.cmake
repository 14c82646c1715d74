# The studio's API tests talk to a real server on 127.0.0.1.
if(TARGET tessel_studio)
  target_link_libraries(tessel_tests PRIVATE tessel_studio)
  target_compile_definitions(tessel_tests PRIVATE TESSEL_STUDIO_TESTS=1)
endif()
