# The chat-time parser: message times come from the server as free text.
add_velto_fuzzer(fuzz_chat_time SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_chat_time.cpp LIBS velto_core)
