# One message of 2 MB (a run without breaks, prose, Markdown, a long link) drawn into a shown chat
# list, and the whole text opened in its viewer: the time the UI thread is held for each.
add_executable(bench_long_text ${CMAKE_CURRENT_LIST_DIR}/bench_long_text.cpp ${VELTO_BENCH_OFFSCREEN_MAIN})
target_link_libraries(bench_long_text PRIVATE velto_ui benchmark::benchmark)
velto_target_defaults(bench_long_text)
# One answer of 200,000 messages: the longest wait of the event loop while it is drawn, and memory.
add_executable(bench_big_conversation ${CMAKE_CURRENT_LIST_DIR}/bench_big_conversation.cpp ${VELTO_BENCH_OFFSCREEN_MAIN})
target_link_libraries(bench_big_conversation PRIVATE velto_ui benchmark::benchmark)
velto_target_defaults(bench_big_conversation)
# One full reload of 200,000 messages through the window, from a server on 127.0.0.1: the longest
# UI-thread stall from the answer's arrival until every row is made.
#   build/bench/bench_big_reload [messages]
add_executable(bench_big_reload ${CMAKE_CURRENT_LIST_DIR}/bench_big_reload.cpp)
target_link_libraries(bench_big_reload PRIVATE velto_ui PkgConfig::HTTPLIB)
target_include_directories(bench_big_reload PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
velto_target_defaults(bench_big_reload)
