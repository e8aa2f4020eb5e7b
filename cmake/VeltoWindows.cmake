# Windows only: deploy the Qt runtime next to the installed executable.
find_program(WINDEPLOYQT_EXECUTABLE windeployqt HINTS "${Qt6_DIR}/../../../bin" "${QT6_INSTALL_PREFIX}/bin")
if(WINDEPLOYQT_EXECUTABLE)
  install(CODE "
    execute_process(COMMAND \"${WINDEPLOYQT_EXECUTABLE}\" --no-translations --no-compiler-runtime
                    \"\${CMAKE_INSTALL_PREFIX}/velto-support.exe\" COMMAND_ERROR_IS_FATAL ANY)")
else()
  message(WARNING "windeployqt not found: the installed tree will lack the Qt runtime")
endif()
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ".")
include(InstallRequiredSystemLibraries)
