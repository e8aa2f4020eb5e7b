add_velto_test(test_chat_ui_time SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chat_ui_time.cpp
  LIBS velto_crm GTest::gtest_main LABELS ui)
add_velto_test(test_chat_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chat_ui.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
add_velto_test(test_long_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_long_text.cpp
  LIBS velto_test_qt_main LABELS ui)
add_velto_test(test_chat_batches SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chat_batches.cpp
  LIBS velto_test_qt_main LABELS ui)
add_velto_test(test_find_bar SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_find_bar.cpp
  LIBS velto_test_qt_main LABELS ui)
# Find in the conversation in the window: matches in entries whose rows are not drawn.
add_velto_test(test_find_conversation SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_find_conversation.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
