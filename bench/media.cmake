# Making a chat preview from a big picture (decode + shrink), as a worker does for each bubble.
add_executable(bench_media ${CMAKE_CURRENT_LIST_DIR}/bench_media.cpp ${VELTO_BENCH_OFFSCREEN_MAIN})
target_link_libraries(bench_media PRIVATE velto_ui benchmark::benchmark)
velto_target_defaults(bench_media)
