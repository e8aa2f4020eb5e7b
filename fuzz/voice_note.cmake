# Decoding a received voice note (Ogg Opus or WAV). Seeds in corpus/voice_note_decode come from
# tests/voice/make_voice_note_corpus.cpp (chained links of different channel counts,
# multichannel and cut-off files).
add_velto_fuzzer(fuzz_voice_note_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_voice_note_decode.cpp
  LIBS velto_voice)
