# The longest UI-thread stall during poll ticks against a server that never answers. Prints figures.
#   build/bench/bench_poll_stall [ticks] [crm_timeout_seconds]
add_executable(bench_poll_stall ${CMAKE_CURRENT_LIST_DIR}/bench_poll_stall.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/scripted_dialogs.cpp)
target_link_libraries(bench_poll_stall PRIVATE velto_ui Qt6::Network)
target_include_directories(bench_poll_stall PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
velto_target_defaults(bench_poll_stall)
