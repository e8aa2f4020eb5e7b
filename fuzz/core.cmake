# Core parsers and matchers that take outside text: .env files, the saved sign-in file, the tax
# filter and the phone normaliser. Seeds are in corpus/<target>/.
add_velto_fuzzer(fuzz_env_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_env_file.cpp LIBS velto_core)
add_velto_fuzzer(fuzz_saved_login SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_saved_login.cpp LIBS velto_core)
add_velto_fuzzer(fuzz_tax_filter SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_tax_filter.cpp LIBS velto_core)
add_velto_fuzzer(fuzz_phone_normalize SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_phone_normalize.cpp LIBS velto_core)
