# End-to-end suites: the real window (offscreen) against the real crm-standin executable, started
# on a free loopback port once per suite.
if(TARGET crm-standin)
  set(_e2e_fixture ${CMAKE_CURRENT_LIST_DIR}/e2e_fixture.cpp)
  set(_e2e_libs velto_test_qt_main velto_test_voice_support velto_ui velto_voice Qt6::WebSockets PkgConfig::HTTPLIB)
  # Not part of the ThreadSanitizer run: driving the whole window through Qt's event loop, the
  # text layout and the image plugins, none of which is instrumented, TSan reports races inside Qt
  # and misses the main thread's locks taken in Qt callbacks. The threads these suites exercise are
  # covered under TSan by the ui, crm and voice suites.
  add_velto_test(test_e2e_flows SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_e2e_flows.cpp ${_e2e_fixture}
    LIBS ${_e2e_libs} LABELS e2e no-tsan)
  add_velto_test(test_e2e_faults SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_e2e_faults.cpp ${_e2e_fixture}
    LIBS ${_e2e_libs} LABELS e2e no-tsan TIMEOUT 900)
  foreach(_t test_e2e_flows test_e2e_faults)
    if(TARGET ${_t})
      target_compile_definitions(${_t} PRIVATE STANDIN_EXE="$<TARGET_FILE:crm-standin>")
      add_dependencies(${_t} crm-standin)
    endif()
  endforeach()
  # The fault suite stops the stand-in and starts it again on the same port, and expects refused
  # connections meanwhile; run alone, so that no test running beside it takes the freed port.
  if(TEST test_e2e_faults)
    set_tests_properties(test_e2e_faults PROPERTIES RUN_SERIAL TRUE)
  endif()
endif()
