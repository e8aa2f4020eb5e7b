# The chat list drawn from the conversation held in the window: text size, notes, names, echoes.
add_velto_test(test_conversation_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_conversation_view.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
