# The call session's handling of relay control messages (text frames). The parser lives inside the
# session, so each input goes through a real loopback WebSocket to a real session with a fake
# audio device.
add_velto_fuzzer(fuzz_relay_control SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_relay_control.cpp
  ${PROJECT_SOURCE_DIR}/tests/voice/fake_audio_device.cpp
  LIBS velto_voice Qt6::WebSockets)
target_include_directories(fuzz_relay_control PRIVATE ${PROJECT_SOURCE_DIR}/tests)
