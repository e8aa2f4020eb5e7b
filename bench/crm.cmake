# HTTP layer: connection and TLS reuse across short-lived worker threads. Prints figures.
#   build/bench/bench_http_pool
find_package(OpenSSL)
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
endif()
if(TARGET PkgConfig::HTTPLIB AND OpenSSL_FOUND)
  add_executable(bench_http_pool ${CMAKE_CURRENT_LIST_DIR}/bench_http_pool.cpp)
  target_link_libraries(bench_http_pool PRIVATE velto_crm PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
  target_include_directories(bench_http_pool PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  velto_target_defaults(bench_http_pool)
endif()
