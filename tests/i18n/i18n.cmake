# The translations: the Arabic catalog against the code's texts, and every screen in Arabic.
add_velto_test(test_i18n_catalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_i18n_catalog.cpp
  LIBS velto_test_qt_main LABELS i18n)
if(TARGET test_i18n_catalog)
  target_compile_definitions(test_i18n_catalog PRIVATE VELTO_LUPDATE="${VELTO_LUPDATE}")
endif()
add_velto_test(test_i18n_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_i18n_screens.cpp
  LIBS velto_test_qt_main velto_test_voice_support PkgConfig::HTTPLIB LABELS i18n ui)
add_velto_test(test_i18n_rtl SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_i18n_rtl.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS i18n ui)
add_velto_test(test_i18n_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_i18n_startup.cpp
  LIBS velto_test_qt_main LABELS i18n)
