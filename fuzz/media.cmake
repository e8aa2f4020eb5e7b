# Decoding untrusted picture bytes for chat previews.
add_velto_fuzzer(fuzz_image_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_image_decode.cpp
  LIBS velto_ui)
# The resampler's loops run over sizes the decoder has already settled; tracing every comparison in
# them took about half of each input's time and gives the fuzzer nothing to steer by. Its edges are
# still counted, and ASan still checks every access.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/ui/media/image_resample.cpp
  TARGET_DIRECTORY velto_ui PROPERTIES COMPILE_OPTIONS "-fno-sanitize-coverage=trace-cmp")
