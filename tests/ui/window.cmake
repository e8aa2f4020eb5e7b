# The main window: construction, start-up, sign-in, sync and rendering.
add_velto_test(test_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_window.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
add_velto_test(test_signin SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_signin.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
add_velto_test(test_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sync.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
add_velto_test(test_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_startup.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
if(TARGET test_startup)
  add_dependencies(test_startup velto-support)
  target_compile_definitions(test_startup PRIVATE VELTO_SUPPORT_EXE="$<TARGET_FILE:velto-support>")
endif()
# The chat screen's layout across window sizes and text sizes.
add_velto_test(test_window_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_window_layout.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
# A huge answer taken in slices from the event loop, and the ordering rules across the slices.
add_velto_test(test_render_slices SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_render_slices.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
