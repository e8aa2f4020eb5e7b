# The audio callbacks of a call: time per 20 ms block with the socket thread busy, and heap
# allocations inside the callbacks (none expected).
add_executable(bench_call_audio ${CMAKE_CURRENT_LIST_DIR}/bench_call_audio.cpp)
target_link_libraries(bench_call_audio PRIVATE velto_voice Qt6::Network Qt6::WebSockets)  # its relay server
velto_target_defaults(bench_call_audio)
