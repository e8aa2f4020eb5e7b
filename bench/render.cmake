# A full reload of a long conversation through the main window's render path (offscreen Qt).
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp)
target_link_libraries(bench_render PRIVATE velto_ui)
velto_target_defaults(bench_render)
