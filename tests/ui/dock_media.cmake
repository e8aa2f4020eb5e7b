add_velto_test(test_dock SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dock.cpp
  LIBS velto_test_qt_main LABELS ui)
add_velto_test(test_chat_media SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chat_media.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
add_velto_test(test_resample SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_resample.cpp
  LIBS velto_test_qt_main LABELS ui)
add_velto_test(test_voice_note_widget SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_voice_note_widget.cpp
  LIBS velto_test_qt_main velto_test_voice_support PkgConfig::HTTPLIB LABELS ui)
