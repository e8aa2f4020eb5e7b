# Formatted replies: reading one Markdown message, and a long conversation of Markdown replies.
add_executable(bench_markdown ${CMAKE_CURRENT_LIST_DIR}/bench_markdown.cpp ${VELTO_BENCH_OFFSCREEN_MAIN})
target_link_libraries(bench_markdown PRIVATE velto_ui benchmark::benchmark)
velto_target_defaults(bench_markdown)
