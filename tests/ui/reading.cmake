# Reading and keeping the conversation: Markdown replies, the image viewer, day separators and the
# new-messages button, and the saved transcript.
foreach(t markdown_view image_viewer chat_separators transcript_export)
  add_velto_test(test_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${t}.cpp
    LIBS velto_test_qt_main LABELS ui)
endforeach()
