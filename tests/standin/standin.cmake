# Contract tests of the stand-in CRM server: the real executable on a free loopback port, driven by
# plain HTTP (cpp-httplib) and WebSocket (QWebSocket) clients.
if(TARGET crm-standin)
  set(_standin_support ${CMAKE_CURRENT_LIST_DIR}/standin_process.cpp ${CMAKE_CURRENT_LIST_DIR}/standin_test_main.cpp)
  set(_standin_libs Qt6::Core Qt6::Network Qt6::WebSockets Qt6::Test PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)

  add_velto_test(test_standin_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_standin_api.cpp ${_standin_support}
    LIBS ${_standin_libs} LABELS standin)
  add_velto_test(test_standin_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_standin_relay.cpp ${_standin_support}
    LIBS ${_standin_libs} LABELS standin)
  foreach(_t test_standin_api test_standin_relay)
    if(NOT TARGET ${_t})
      continue()
    endif()
    target_compile_definitions(${_t} PRIVATE STANDIN_EXE="$<TARGET_FILE:crm-standin>")
    add_dependencies(${_t} crm-standin)
  endforeach()
endif()
