# Start to the first mapped window and peak memory: the client against a bare Qt window built from
# the same tree, with a server that answers and with one that never does. Prints medians and ratios.
#   DISPLAY=:N build/bench/bench_startup [runs] [another client build to measure instead]
add_executable(bare_qt_window ${CMAKE_CURRENT_LIST_DIR}/bare_qt_window.cpp)
target_link_libraries(bare_qt_window PRIVATE Qt6::Widgets)
velto_target_defaults(bare_qt_window)
if(UNIX)
  find_package(Threads REQUIRED)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
  target_link_libraries(bench_startup PRIVATE Threads::Threads)
  target_compile_definitions(bench_startup PRIVATE
    VELTO_SUPPORT_EXE="$<TARGET_FILE:velto-support>" BARE_QT_WINDOW_EXE="$<TARGET_FILE:bare_qt_window>")
  add_dependencies(bench_startup velto-support bare_qt_window)
  velto_target_defaults(bench_startup)
endif()
