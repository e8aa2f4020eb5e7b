# Accessibility: the theme's contrast, keyboard-only use of the window (offscreen, against the
# stand-in), and the accessibility tree as a screen reader sees it (AT-SPI on a private display).
add_velto_test(test_a11y_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_theme.cpp
  LIBS velto_test_qt_main LABELS a11y ui)
add_velto_test(test_a11y_status SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_status.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS a11y ui)
add_velto_test(test_a11y_menu SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_menu.cpp
  LIBS velto_test_qt_main LABELS a11y ui)
add_velto_test(test_a11y_announce SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_announce.cpp
  LIBS velto_test_qt_main LABELS a11y ui)
add_velto_test(test_a11y_call SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_call.cpp
  LIBS velto_test_voice_support velto_test_qt_main LABELS a11y voice)
if(TARGET crm-standin)
  add_velto_test(test_a11y_keyboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_keyboard.cpp
    ${PROJECT_SOURCE_DIR}/tests/e2e/e2e_fixture.cpp
    LIBS velto_test_qt_main velto_test_voice_support velto_ui velto_voice Qt6::WebSockets PkgConfig::HTTPLIB
    LABELS a11y e2e no-tsan)
  if(TARGET test_a11y_keyboard)
    target_compile_definitions(test_a11y_keyboard PRIVATE STANDIN_EXE="$<TARGET_FILE:crm-standin>")
    add_dependencies(test_a11y_keyboard crm-standin)
  endif()
  add_velto_test(test_a11y_focus SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_a11y_focus.cpp
    ${PROJECT_SOURCE_DIR}/tests/e2e/e2e_fixture.cpp
    LIBS velto_test_qt_main velto_test_voice_support velto_ui velto_voice Qt6::WebSockets PkgConfig::HTTPLIB
    LABELS a11y e2e no-tsan)
  if(TARGET test_a11y_focus)
    target_compile_definitions(test_a11y_focus PRIVATE STANDIN_EXE="$<TARGET_FILE:crm-standin>")
    add_dependencies(test_a11y_focus crm-standin)
  endif()
  if(TARGET velto-support)
    # Skips (status 77, one SKIP line) where no AT-SPI bus or display can be started.
    add_test(NAME test_a11y_atspi
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_atspi.sh $<TARGET_FILE:velto-support> $<TARGET_FILE:crm-standin>)
    set_tests_properties(test_a11y_atspi PROPERTIES LABELS "a11y;e2e;no-tsan" TIMEOUT 180 SKIP_RETURN_CODE 77)
    # The same walk once in Arabic: every control has an Arabic name.
    add_test(NAME test_a11y_atspi_ar
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_atspi.sh $<TARGET_FILE:velto-support> $<TARGET_FILE:crm-standin>)
    set_tests_properties(test_a11y_atspi_ar PROPERTIES LABELS "a11y;e2e;i18n;no-tsan" TIMEOUT 180
      SKIP_RETURN_CODE 77 ENVIRONMENT "VELTO_ATSPI_LANGUAGE=ar")
  endif()
endif()
