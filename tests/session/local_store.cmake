# The local store against real database files: its tables, per customer, and its faults (damaged,
# newer, unwritable, full, shared with another process, killed mid-write).
add_executable(store_writer ${CMAKE_CURRENT_LIST_DIR}/store_writer.cpp)
target_link_libraries(store_writer PRIVATE velto_session)
target_include_directories(store_writer PRIVATE ${PROJECT_SOURCE_DIR}/src)
velto_target_defaults(store_writer)
add_velto_test(test_local_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_local_store.cpp
  LIBS velto_session Qt6::Test Qt6::Sql GTest::gtest LABELS session)
if(TARGET test_local_store)
  target_compile_definitions(test_local_store PRIVATE VELTO_STORE_WRITER="$<TARGET_FILE:store_writer>")
  add_dependencies(test_local_store store_writer)
endif()
