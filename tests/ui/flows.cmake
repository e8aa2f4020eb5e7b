# The chat window's flows (composer, poll loop, experts, calls) against a real server on 127.0.0.1.
foreach(flow composer poll experts calls)
  add_velto_test(test_${flow} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${flow}.cpp
    LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
endforeach()
# The attachment tray and recorded voice notes (fake microphone) against a real server.
add_velto_test(test_composer_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_composer_tray.cpp
  LIBS velto_test_qt_main velto_test_voice_support PkgConfig::HTTPLIB LABELS ui)
add_velto_test(test_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_notifier.cpp
  LIBS velto_test_qt_main LABELS ui)
# The call flows ring and check devices on the scripted audio device.
target_link_libraries(test_calls PRIVATE velto_test_voice_support)
# The sends that wait for the link: their bubbles, keys and the mode line, against a real server.
add_velto_test(test_queued_sends SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_queued_sends.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
