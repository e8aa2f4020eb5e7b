add_velto_test(test_ui_thread SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_thread.cpp
  LIBS velto_test_qt_main)
