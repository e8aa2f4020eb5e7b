# Core CRM tests: the libcurl layer, the client and the version notice, against real servers on
# 127.0.0.1 (cpp-httplib, with OpenSSL for the HTTPS cases). No Qt.
# Under ThreadSanitizer:
#   cmake -S . -B build-tsan -G Ninja -DVELTO_TSAN=ON -DVELTO_BUILD_BENCH=OFF
#   cmake --build build-tsan && ctest --test-dir build-tsan -L crm --output-on-failure
set(VELTO_CRM_TEST_LIBS velto_crm PkgConfig::HTTPLIB)
if(NOT WIN32)
  # The Windows build's cpp-httplib has no TLS (its test run leaves the HTTPS cases out).
  find_package(OpenSSL REQUIRED)
  list(APPEND VELTO_CRM_TEST_LIBS OpenSSL::SSL OpenSSL::Crypto)
endif()
add_velto_test(test_crm_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crm_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_http.cpp
  LIBS ${VELTO_CRM_TEST_LIBS} LABELS unit crm)
add_velto_test(test_crm_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crm_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_crm_client.cpp
  LIBS ${VELTO_CRM_TEST_LIBS} LABELS unit crm)
add_velto_test(test_app_update
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crm_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_app_update.cpp
  LIBS ${VELTO_CRM_TEST_LIBS} LABELS unit crm)

# These close a port and expect a connect to it to be refused; run alone, so that no test running
# beside them binds the freed port in the meantime.
foreach(_t test_crm_http test_crm_client test_app_update)
  if(TEST ${_t})
    set_tests_properties(${_t} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
