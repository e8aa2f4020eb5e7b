# The window with the local store: the conversation before the network, reconciling it, drafts and
# a send that survive a killed process, and signing out.
add_executable(draft_driver ${CMAKE_CURRENT_LIST_DIR}/draft_driver.cpp)
target_link_libraries(draft_driver PRIVATE velto_ui Qt6::Test)
target_include_directories(draft_driver PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
velto_target_defaults(draft_driver)
add_velto_test(test_local_store_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_local_store_window.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
if(TARGET test_local_store_window)
  add_dependencies(test_local_store_window draft_driver)
  target_compile_definitions(test_local_store_window PRIVATE VELTO_DRAFT_DRIVER="$<TARGET_FILE:draft_driver>")
endif()
