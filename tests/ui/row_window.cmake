# A long conversation keeps widgets for its newest rows only; earlier ones come back on request.
add_velto_test(test_row_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_row_window.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
