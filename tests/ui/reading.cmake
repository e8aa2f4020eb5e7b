# Reading and keeping the conversation: Markdown replies, the image viewer, day separators and the
# new-messages button, and the saved transcript.
foreach(t markdown_view image_viewer chat_separators transcript_export)
  add_velto_test(test_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${t}.cpp
    LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
endforeach()
# The same pieces in the chat window, against a real server on 127.0.0.1.
add_velto_test(test_reading_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_reading_window.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
