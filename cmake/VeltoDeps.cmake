# Every dependency comes from the system (Debian packages), from vcpkg on Windows, or from the
# cross-built prefix of scripts/build-windows-deps.sh (the windows-mingw preset).
# Qt HttpServer serves only the stand-in, which runs on the build machine.
set(VELTO_QT_COMPONENTS Core Gui Widgets Network WebSockets Sql Test)
if(VELTO_BUILD_STANDIN)
  list(APPEND VELTO_QT_COMPONENTS HttpServer)
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS ${VELTO_QT_COMPONENTS})
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
# Voice notes: recorded as Ogg Opus (libopusenc on libopus), played back with opusfile.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus libopusenc opusfile)
if(VELTO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(VELTO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
