# The local store's cost on the UI thread: reconciling a cached conversation, writing a message.
#   build/bench/bench_store [runs] [messages]; bench_store fill APPDATA_DIR N (bench_startup uses it)
add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp)
target_link_libraries(bench_store PRIVATE velto_ui Qt6::Test)
velto_target_defaults(bench_store)
