# The chat window's flows (composer, poll loop, experts, calls) against a real server on 127.0.0.1.
foreach(flow composer poll experts calls)
  add_velto_test(test_${flow} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${flow}.cpp
    LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
endforeach()
