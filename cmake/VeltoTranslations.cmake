# The window's translations: translations/*.ts made into .qm files by lrelease and embedded in
# velto_ui as resources under :/i18n/.
#
# qt_add_translations needs Qt6LinguistTools, which the Windows cross build's Qt (qtbase only)
# lacks; the host's lrelease (Debian qt6-l10n-tools) makes the same .qm files for either target.
# So both builds take one path: lrelease by custom command, then qt_add_resources.
find_program(VELTO_LRELEASE NAMES lrelease lrelease-qt6
  HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin /usr/lib/qt6/libexec)
find_program(VELTO_LUPDATE NAMES lupdate lupdate-qt6
  HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin /usr/lib/qt6/libexec)
if(NOT VELTO_LRELEASE)
  message(FATAL_ERROR "lrelease not found: install qt6-l10n-tools (scripts/setup-debian.sh)")
endif()

file(GLOB VELTO_TS_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/*.ts)
set(VELTO_QM_FILES)
foreach(ts IN LISTS VELTO_TS_FILES)
  get_filename_component(base ${ts} NAME_WE)
  set(qm ${CMAKE_CURRENT_BINARY_DIR}/i18n/${base}.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/i18n
    COMMAND ${VELTO_LRELEASE} -silent ${ts} -qm ${qm}
    DEPENDS ${ts} VERBATIM)
  set_source_files_properties(${qm} PROPERTIES QT_RESOURCE_ALIAS ${base}.qm)
  list(APPEND VELTO_QM_FILES ${qm})
endforeach()
qt_add_resources(velto_ui velto_translations PREFIX /i18n FILES ${VELTO_QM_FILES})
# The sources too: a language switch finds a text made earlier by what it reads (ui/ui_text.cpp).
foreach(ts IN LISTS VELTO_TS_FILES)
  get_filename_component(name ${ts} NAME)
  set_source_files_properties(${ts} PROPERTIES QT_RESOURCE_ALIAS ${name})
endforeach()
qt_add_resources(velto_ui velto_translation_sources PREFIX /i18n BASE ${PROJECT_SOURCE_DIR}/translations
  FILES ${VELTO_TS_FILES})

# Arabic letters on Linux: Noto Sans Arabic, embedded (assets/fonts/README.md). Windows has them
# in Segoe UI.
if(NOT WIN32)
  qt_add_resources(velto_ui velto_arabic_fonts PREFIX /fonts BASE ${PROJECT_SOURCE_DIR}/assets/fonts
    FILES ${PROJECT_SOURCE_DIR}/assets/fonts/NotoSansArabic-Regular.ttf
          ${PROJECT_SOURCE_DIR}/assets/fonts/NotoSansArabic-Bold.ttf)
endif()
