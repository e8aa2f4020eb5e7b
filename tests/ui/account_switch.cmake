# One customer's work against the next: sign-out and session end while requests are under way.
add_velto_test(test_account_switch SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_account_switch.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
