# Decoding untrusted picture bytes for chat previews.
add_velto_fuzzer(fuzz_image_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_image_decode.cpp
  LIBS velto_ui)
