# Windows: the executable's resources, and an installed folder that runs on a machine without Qt.
# With a native Qt kit windeployqt lays out the runtime. A cross-compiled Qt has no windeployqt, so
# there the install step does it itself: the shipped plugins, and every DLL that the executable and
# those plugins import (read from their PE import tables), resolved against Qt's bin folder, the
# dependencies' prefix and the compiler's runtime folder.

# Icon, application manifest and version information.
string(REPLACE "." "," VELTO_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(VELTO_VERSION_QUAD "${PROJECT_VERSION}.0")
set(VELTO_ICON_FILE "${PROJECT_SOURCE_DIR}/assets/velto_support.ico")
set(VELTO_MANIFEST_FILE "${PROJECT_BINARY_DIR}/velto-support.manifest")
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/velto-support.manifest ${VELTO_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/velto-support.rc.in
               ${PROJECT_BINARY_DIR}/velto-support.rc @ONLY)
target_sources(velto-support PRIVATE ${PROJECT_BINARY_DIR}/velto-support.rc)
set_property(SOURCE ${PROJECT_BINARY_DIR}/velto-support.rc APPEND PROPERTY OBJECT_DEPENDS
             ${VELTO_ICON_FILE} ${VELTO_MANIFEST_FILE})

# Where the runtime DLLs come from.
get_target_property(_velto_qtcore Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _velto_qtcore)
  get_target_property(_velto_qtcore Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_velto_qt_bin "${_velto_qtcore}" DIRECTORY)
get_filename_component(_velto_qt_prefix "${_velto_qt_bin}" DIRECTORY)
set(VELTO_DLL_DIRS "${_velto_qt_bin}")
if(VELTO_WIN64_PREFIX)
  list(APPEND VELTO_DLL_DIRS "${VELTO_WIN64_PREFIX}/bin")
endif()
if(NOT MSVC)
  foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_path}" AND EXISTS "${_path}")
      get_filename_component(_dir "${_path}" DIRECTORY)
      get_filename_component(_dir "${_dir}" REALPATH)
      list(APPEND VELTO_DLL_DIRS "${_dir}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES VELTO_DLL_DIRS)
endif()
find_program(VELTO_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump objdump)
find_program(VELTO_OBJCOPY NAMES ${CMAKE_CXX_COMPILER_TARGET}-objcopy x86_64-w64-mingw32-objcopy objcopy)

# The plugins shipped, by folder: the platform, the native style, Schannel TLS, images and the
# SQLite driver of the local store.
set(VELTO_QT_PLUGINS
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  tls/qschannelbackend.dll tls/qcertonlybackend.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qwebp.dll
  networkinformation/qnetworklistmanager.dll
  sqldrivers/qsqlite.dll)

find_program(WINDEPLOYQT_EXECUTABLE windeployqt HINTS "${_velto_qt_bin}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(WINDEPLOYQT_EXECUTABLE AND NOT CMAKE_CROSSCOMPILING)
  install(CODE "
    execute_process(COMMAND \"${WINDEPLOYQT_EXECUTABLE}\" --no-translations --no-compiler-runtime
                    \"\${CMAKE_INSTALL_PREFIX}/velto-support.exe\" COMMAND_ERROR_IS_FATAL ANY)")
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ".")
  include(InstallRequiredSystemLibraries)
else()
  if(NOT VELTO_OBJDUMP OR NOT VELTO_OBJCOPY)
    message(FATAL_ERROR "objdump or objcopy for Windows executables not found (mingw-w64's binutils)")
  endif()
  install(CODE "
    set(VELTO_DEPLOY_EXE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/velto-support.exe\")
    set(VELTO_DEPLOY_PLUGIN_DIR \"${_velto_qt_prefix}/plugins\")
    set(VELTO_DEPLOY_PLUGINS \"${VELTO_QT_PLUGINS}\")
    set(VELTO_DEPLOY_DLL_DIRS \"${VELTO_DLL_DIRS}\")
    set(VELTO_DEPLOY_OBJDUMP \"${VELTO_OBJDUMP}\")
    set(VELTO_DEPLOY_OBJCOPY \"${VELTO_OBJCOPY}\")
    set(VELTO_DEPLOY_SYMBOLS_DIR \"${PROJECT_BINARY_DIR}/symbols\")
  ")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/VeltoDeployWindows.cmake)
endif()
