# Drawing a long conversation into a chat list, and pinning it (Google Benchmark, offscreen Qt).
add_executable(bench_chat_bubbles ${CMAKE_CURRENT_LIST_DIR}/bench_chat_bubbles.cpp ${VELTO_BENCH_OFFSCREEN_MAIN})
target_link_libraries(bench_chat_bubbles PRIVATE velto_ui benchmark::benchmark)
velto_target_defaults(bench_chat_bubbles)
