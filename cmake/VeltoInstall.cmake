# Installation layout and packages. An installed build is in packaged mode: it finds its
# installation folder from the executable and reads .env from the user-data folder first.
#
#   Linux:   <prefix>/lib/velto-support/{velto-support, libvelto-relay.so, libvelto-netinfo.so,
#            assets/, .env.example, velto_support.ico}
#            <prefix>/bin/velto-support -> ../lib/velto-support/velto-support
#   Windows: <prefix>/{velto-support.exe, the DLLs it imports, platforms/ styles/ tls/ imageformats/,
#            assets/, .env.example, velto_support.ico} (cmake/VeltoWindows.cmake)
include(GNUInstallDirs)

if(WIN32)
  set(VELTO_INSTALL_DIR ".")
else()
  set(VELTO_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/velto-support")
endif()

install(TARGETS velto-support RUNTIME DESTINATION "${VELTO_INSTALL_DIR}")
if(TARGET velto_netinfo)
  # Beside the executable, where the program looks for it (session/network_watch.cpp).
  install(TARGETS velto_netinfo LIBRARY DESTINATION "${VELTO_INSTALL_DIR}")
endif()
if(TARGET velto_relay)
  # Beside the executable, where the program looks for it (voice/relay_socket.cpp).
  install(TARGETS velto_relay LIBRARY DESTINATION "${VELTO_INSTALL_DIR}")
endif()
install(FILES assets/velto_support.ico assets/velto_support.png assets/notify.wav
  DESTINATION "${VELTO_INSTALL_DIR}/assets")
install(FILES assets/velto_support.ico DESTINATION "${VELTO_INSTALL_DIR}")
install(FILES .env.example DESTINATION "${VELTO_INSTALL_DIR}")

if(WIN32)
  include(cmake/VeltoWindows.cmake)
else()
  # The command on PATH, and a desktop entry with the icon.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK \"../${VELTO_INSTALL_DIR}/velto-support\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velto-support\" SYMBOLIC)")
  install(FILES packaging/velto-support.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
  install(FILES assets/velto_support.png DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps"
          RENAME velto-support.png)
endif()

set(CPACK_PACKAGE_NAME "velto-support")
set(CPACK_PACKAGE_VENDOR "Norvane")
set(CPACK_PACKAGE_CONTACT "Norvane Velto support <support@velto.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velto Support - chat with Norvane Velto support")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Velto Support")
set(CPACK_PACKAGE_EXECUTABLES "velto-support;Velto Support")
set(CPACK_STRIP_FILES ON)

# Debian: runtime dependencies come from the linked libraries (dpkg-shlibdeps), plus the plugins
# Qt loads at run time (the local store's SQLite driver among them) and the HTTP and audio libraries
# loaded on first use, which no link names
# (libcurl from 7.84 on, whose global set-up may run on the first request's thread).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-image-formats-plugins, libqt6sql6-sqlite, libcurl4 (>= 7.84.0), libportaudio2, libopusenc0, libopusfile0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# Windows installer (NSIS; makensis also runs on Linux): a 64-bit installer, so that it runs on a
# 64-bit-only system too, with the icon, a Start menu entry and an uninstaller. Its script is our
# own (packaging/windows/NSIS.template.in): for the current user by default, without an
# administrator, or for all users.
set(CPACK_MODULE_PATH "${PROJECT_SOURCE_DIR}/packaging/windows")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/assets/velto_support.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/assets/velto_support.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "velto-support.exe")
set(CPACK_NSIS_DISPLAY_NAME "Velto Support")
set(CPACK_NSIS_PACKAGE_NAME "Velto Support")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The installer's own texts in English and Arabic (NSIS.template.in includes them).
set(CPACK_VELTO_NSIS_STRINGS "${PROJECT_SOURCE_DIR}/packaging/windows/strings.nsh")
set(CPACK_NSIS_URL_INFO_ABOUT "https://support.velto.example")

if(WIN32)
  set(CPACK_GENERATOR "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "VeltoSupport-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
include(CPack)
