# Response handling of the CRM client and the version check under arbitrary (status, body) input.
#   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVELTO_BUILD_FUZZ=ON -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF
#   cmake --build build-fuzz --target fuzz_crm_responses
#   build-fuzz/fuzz/fuzz_crm_responses -max_total_time=60 -max_len=65536 fuzz/corpus/crm_responses
add_velto_fuzzer(fuzz_crm_responses SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_crm_responses.cpp
  LIBS velto_crm)
