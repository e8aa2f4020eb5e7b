# The conversation as data: sync, full reload, echoes and notes, without widgets.
if(NOT TARGET velto_test_core_main)
  add_library(velto_test_core_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/core_test_main.cpp)
  target_link_libraries(velto_test_core_main PUBLIC Qt6::Core GTest::gtest)
  target_include_directories(velto_test_core_main PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  velto_target_defaults(velto_test_core_main)
endif()
add_velto_test(test_conversation SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_conversation.cpp
  LIBS velto_test_core_main velto_session Qt6::Test LABELS session)
