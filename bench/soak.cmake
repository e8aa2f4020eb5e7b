# A long session against the stand-in: memory and CPU per message and per full reload.
#   build/bench/bench_soak [messages]
if(TARGET crm-standin AND TARGET PkgConfig::HTTPLIB)
  add_executable(bench_soak ${CMAKE_CURRENT_LIST_DIR}/bench_soak.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/scripted_dialogs.cpp)
  target_link_libraries(bench_soak PRIVATE velto_ui Qt6::Test PkgConfig::HTTPLIB)
  target_include_directories(bench_soak PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_soak PRIVATE STANDIN_EXE="$<TARGET_FILE:crm-standin>")
  add_dependencies(bench_soak crm-standin)
  velto_target_defaults(bench_soak)
endif()
