# The composer tray's UI-thread cost while screenshots wait to be sent (thumbnails).
add_executable(bench_tray ${CMAKE_CURRENT_LIST_DIR}/bench_tray.cpp ${VELTO_BENCH_OFFSCREEN_MAIN})
target_link_libraries(bench_tray PRIVATE velto_ui benchmark::benchmark)
velto_target_defaults(bench_tray)
