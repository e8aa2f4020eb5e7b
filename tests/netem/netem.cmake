# The client side of the bad-network run (tests/netem/run.sh): the real window driven as a customer
# would. Not a CTest test: the run needs network namespaces and is started by the test command.
if(TARGET crm-standin)
  add_executable(netem_driver ${CMAKE_CURRENT_LIST_DIR}/netem_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stall_probe.cpp ${PROJECT_SOURCE_DIR}/tests/support/scripted_dialogs.cpp)
  target_link_libraries(netem_driver PRIVATE velto_ui velto_test_voice_support Qt6::Test)
  target_include_directories(netem_driver PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  velto_target_defaults(netem_driver)
  add_dependencies(netem_driver crm-standin)
endif()
