# Core (no Qt): settings, paths, saved sign-in, tax filter, phone utilities, JSON field helpers.
add_velto_test(test_core_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
add_velto_test(test_core_session_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session_store.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
add_velto_test(test_core_tax_filter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tax_filter.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
add_velto_test(test_core_phone_util SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_phone_util.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
add_velto_test(test_core_json_util SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_util.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
add_velto_test(test_core_user_prefs SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_user_prefs.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # Elsewhere the program links its libraries directly.
  add_velto_test(test_core_dynamic_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dynamic_library.cpp
    LIBS velto_core GTest::gtest_main LABELS unit)
endif()
# The source folders' layering (reads src/; no library).
add_velto_test(test_layers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_layers.cpp
  LIBS GTest::gtest_main LABELS unit)
add_velto_test(test_core_safe_target SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_safe_target.cpp
  LIBS velto_core GTest::gtest_main LABELS unit)
