# The tax filter runs on the UI thread before every send: a typical question and a long pasted text.
add_executable(bench_tax_filter ${CMAKE_CURRENT_LIST_DIR}/bench_tax_filter.cpp)
target_link_libraries(bench_tax_filter PRIVATE velto_core benchmark::benchmark benchmark::benchmark_main)
velto_target_defaults(bench_tax_filter)
