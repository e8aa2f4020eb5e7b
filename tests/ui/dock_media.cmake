add_velto_test(test_dock SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dock.cpp
  LIBS velto_test_qt_main LABELS ui)
add_velto_test(test_chat_media SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chat_media.cpp
  LIBS velto_test_qt_main PkgConfig::HTTPLIB LABELS ui)
# A fresh process per picture, so the test sees which image plugins one decode loads.
if(TARGET test_chat_media)
  add_executable(image_plugin_probe ${CMAKE_CURRENT_LIST_DIR}/image_plugin_probe.cpp)
  target_link_libraries(image_plugin_probe PRIVATE velto_ui)
  target_include_directories(image_plugin_probe PRIVATE ${PROJECT_SOURCE_DIR}/src)
  velto_target_defaults(image_plugin_probe)
  add_dependencies(test_chat_media image_plugin_probe)
  target_compile_definitions(test_chat_media PRIVATE
    IMAGE_PLUGIN_PROBE="$<TARGET_FILE:image_plugin_probe>")
endif()
add_velto_test(test_resample SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_resample.cpp
  LIBS velto_test_qt_main LABELS ui)
add_velto_test(test_voice_note_widget SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_voice_note_widget.cpp
  LIBS velto_test_qt_main velto_test_voice_support PkgConfig::HTTPLIB LABELS ui)
