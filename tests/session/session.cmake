# The session layer (one signed-in customer, its workers' results, the quiet re-sign-in) on a
# QCoreApplication, against a real server on 127.0.0.1. No widgets.
add_velto_test(test_support_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_support_session.cpp
  LIBS velto_session Qt6::Test GTest::gtest PkgConfig::HTTPLIB LABELS session)

# The outbox: sends that wait for the link, against a server that keeps the conversation.
add_velto_test(test_outbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_outbox.cpp
  LIBS velto_session Qt6::Test GTest::gtest PkgConfig::HTTPLIB LABELS session)
# The session's controllers (poll loop, call desk, expert desk) and a sign-in attempt against a real
# server, with the result gate letting their workers' answers through in the order a case wants.
foreach(desk poll_loop call_desk expert_desk sign_in)
  add_velto_test(test_${desk}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_${desk}.cpp
    LIBS velto_session Qt6::Test GTest::gtest PkgConfig::HTTPLIB LABELS session)
endforeach()
# The network watch's reading of reachability changes.
add_velto_test(test_network_watch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_network_watch.cpp
  LIBS velto_session Qt6::Test GTest::gtest LABELS session)
