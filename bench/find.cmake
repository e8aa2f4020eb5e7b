# Find in the conversation over a long conversation (offscreen Qt).
add_executable(bench_find ${CMAKE_CURRENT_LIST_DIR}/bench_find.cpp)
target_link_libraries(bench_find PRIVATE velto_ui Qt6::Test)
velto_target_defaults(bench_find)
