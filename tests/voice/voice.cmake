# The call session, its audio device layer and the call window.
add_library(velto_test_voice_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_audio_device.cpp ${CMAKE_CURRENT_LIST_DIR}/test_relay.cpp)
# The relay's server side; the client's socket comes from the program's own relay module.
target_link_libraries(velto_test_voice_support PUBLIC velto_voice Qt6::Test Qt6::Network Qt6::WebSockets)
target_include_directories(velto_test_voice_support PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
velto_target_defaults(velto_test_voice_support)

add_velto_test(test_call_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_call_session.cpp ${CMAKE_CURRENT_LIST_DIR}/voice_test_main.cpp
  LIBS velto_test_voice_support)

add_velto_test(test_call_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_call_window.cpp
  LIBS velto_test_voice_support velto_test_qt_main)

# Real PortAudio against a private PulseAudio server (scripts/test-audio.sh); skips without one.
add_velto_test(test_call_audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_call_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/voice_test_main.cpp
  LIBS velto_test_voice_support
  LABELS audio)

if(VELTO_TSAN)
  # Qt, PortAudio and their dependencies are not built with TSan: their own locks (futexes) and
  # queues are invisible to it, so their memory traffic is left out of the reports.
  set_property(TEST test_call_session test_call_window test_call_audio APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=ignore_noninstrumented_modules=1 suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp")
endif()

# Voice notes: recorder and player through the fake audio device.
add_velto_test(test_voice_note
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_voice_note.cpp ${CMAKE_CURRENT_LIST_DIR}/opus_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voice_test_main.cpp
  LIBS velto_test_voice_support)

# The program itself starts without the libraries it loads on first use (Linux).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME test_start_libraries
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_start_libraries.sh $<TARGET_FILE:velto-support>)
endif()

# Writes the voice-note decoder's fuzz seeds: build it on demand and run it with
# fuzz/corpus/voice_note_decode.
add_executable(make_voice_note_corpus EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/make_voice_note_corpus.cpp ${CMAKE_CURRENT_LIST_DIR}/opus_fixtures.cpp)
target_link_libraries(make_voice_note_corpus PRIVATE velto_voice)
target_include_directories(make_voice_note_corpus PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
velto_target_defaults(make_voice_note_corpus)
