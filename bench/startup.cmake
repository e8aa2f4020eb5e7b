# Start to the first mapped window and peak memory: the client against a bare Qt window built from
# the same tree, with a server that answers and with one that never does. Prints medians and ratios.
#   DISPLAY=:N build/bench/bench_startup [runs] [another client build to measure instead]
add_executable(bare_qt_window ${CMAKE_CURRENT_LIST_DIR}/bare_qt_window.cpp)
target_link_libraries(bare_qt_window PRIVATE Qt6::Widgets)
velto_target_defaults(bare_qt_window)
if(UNIX)
  find_package(Threads REQUIRED)
  # The floor for a client that asks its server before the first window: the bare window plus
  # libcurl loaded on a worker and one request answered before the window shows.
  add_executable(bare_http_window ${CMAKE_CURRENT_LIST_DIR}/bare_http_window.cpp)
  target_include_directories(bare_http_window PRIVATE $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(bare_http_window PRIVATE Qt6::Widgets Threads::Threads ${CMAKE_DL_LIBS})
  velto_target_defaults(bare_http_window)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  target_link_libraries(bench_startup PRIVATE Threads::Threads)
  target_compile_definitions(bench_startup PRIVATE
    VELTO_SUPPORT_EXE="$<TARGET_FILE:velto-support>" BARE_QT_WINDOW_EXE="$<TARGET_FILE:bare_qt_window>"
    BARE_HTTP_WINDOW_EXE="$<TARGET_FILE:bare_http_window>" BENCH_STORE_EXE="$<TARGET_FILE:bench_store>")
  add_dependencies(bench_startup velto-support bare_qt_window bare_http_window bench_store)
  velto_target_defaults(bench_startup)
endif()
