#!/usr/bin/env bash
# Cross-builds the Windows (x86_64, mingw-w64) dependencies of the client from Debian's source
# packages into one prefix, and prints that prefix on stdout:
#   Qt 6.4.2 (Core, Gui, Widgets, Network, PrintSupport, Sql with its bundled SQLite, Test;
#   Schannel TLS) + Qt WebSockets,
#   libcurl (Schannel), PCRE2, PortAudio (WMME), libogg, opus, libopusenc, opusfile,
#   GoogleTest, nlohmann-json and cpp-httplib (headers); SQLite's source only goes into Qt SQL.
# The prefix is ${VELTO_WIN64_DEPS:-$HOME/.cache/velto-win64/<key>}, the key naming the versions
# and this script's own hash; a finished prefix is reused as it is (`--check` only tells whether it
# exists). Build logs go to
# <prefix>.work/logs/, never to the console. An interrupted run resumes at the step that failed.
#
# The sources come from Debian with apt's own client and a private source list and state folder,
# so the machine's apt configuration is left untouched. Qt WebSockets is not served there: its
# release tarball sits in the shared third_party/ folder beside the repository (VELTO_SHARED_DIR).
set -euo pipefail

REPO="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="${VELTO_JOBS:-6}"
TRIPLE=x86_64-w64-mingw32
TOOLCHAIN="$REPO/cmake/mingw-w64-x86_64.cmake"

# Source package versions (Debian bookworm main).
V_QTBASE=6.4.2+dfsg-10
V_QTWEBSOCKETS=6.4.2
V_CURL=7.88.1-10+deb12u15
V_PCRE2=10.42-1
V_PORTAUDIO=19.6.0-1.2
V_OGG=1.3.5-3
V_OPUS=1.3.1-3
V_OPUSENC=0.2.1-2
V_OPUSFILE=0.12-4
V_GTEST=1.12.1-0.2
V_JSON=3.11.2-2
V_HTTPLIB=0.11.4+ds-1+deb12u1
V_SQLITE=3.40.1-2+deb12u2

# shared/ sits beside the repository (beside the main checkout when this is a git worktree).
SHARED="${VELTO_SHARED_DIR:-}"
if [[ -z "$SHARED" ]]; then
  SHARED="$REPO/../shared"
  common="$(git -C "$REPO" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
  [[ -d "$SHARED" || -z "$common" ]] || SHARED="$(dirname "$common")/../shared"
fi
WS_TARBALL="$SHARED/third_party/qtwebsockets-everywhere-src-$V_QTWEBSOCKETS.tar.gz"

# Fixes to the sources, applied after unpacking: <source package>/<what>.patch, in -p1 form.
PATCHES="$REPO/scripts/windows-patches"
script_hash="$(cat "$0" "$TOOLCHAIN" "$PATCHES"/*/*.patch | sha256sum | cut -c1-12)"
KEY="qt${V_QTBASE%%+*}-curl${V_CURL%%-*}-pcre${V_PCRE2%%-*}-pa${V_PORTAUDIO%%-*}-opus${V_OPUS%%-*}-$script_hash"
PREFIX="${VELTO_WIN64_DEPS:-$HOME/.cache/velto-win64/$KEY}"

if [[ -f "$PREFIX/.complete" ]]; then
  echo "$PREFIX"
  exit 0
fi
# --check: only tell whether the prefix is built (exit status 0) or not (1).
[[ "${1:-}" != --check ]] || exit 1

WORK="$PREFIX.work"
LOGS="$WORK/logs"
SRC="$WORK/src"
BLD="$WORK/build"
STAMPS="$WORK/done"
mkdir -p "$PREFIX" "$LOGS" "$SRC" "$BLD" "$STAMPS"

note() { echo "build-windows-deps: $*" >&2; }
# step NAME: true when NAME still has to run (each finished step leaves a stamp).
step() { [[ ! -f "$STAMPS/$1" ]]; }
finished() { touch "$STAMPS/$1"; }
# run LOGNAME cmd...: output into the log; on failure the log's tail goes to stderr.
run() {
  local log="$LOGS/$1.log"; shift
  if ! "$@" >>"$log" 2>&1; then
    note "failed: $* (log: $log)"
    tail -n 15 "$log" | cut -c1-300 >&2
    exit 1
  fi
}

for tool in $TRIPLE-gcc-posix $TRIPLE-g++-posix $TRIPLE-windres cmake ninja dpkg-source apt-get; do
  command -v "$tool" >/dev/null || { note "missing $tool (scripts/test-windows.sh installs it)"; exit 1; }
done
[[ -f "$WS_TARBALL" ]] || { note "missing $WS_TARBALL (set VELTO_SHARED_DIR)"; exit 1; }

# --- Sources ------------------------------------------------------------------------------------
APT="$WORK/apt"
mkdir -p "$APT/sources.list.d" "$APT/lists/partial" "$APT/cache/archives/partial"
sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$APT/sources.list.d/debian-src.sources"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$APT/sources.list.d"
          -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache" -o "Debug::NoLocking=1")
if step sources; then
  note "fetching sources (log: $LOGS/sources.log)"
  rm -rf "$SRC" && mkdir -p "$SRC"
  run sources apt-get "${apt_opts[@]}" update
  (cd "$SRC" && run sources apt-get "${apt_opts[@]}" source --download-only \
    "qt6-base=$V_QTBASE" "curl=$V_CURL" "pcre2=$V_PCRE2" "portaudio19=$V_PORTAUDIO" \
    "libogg=$V_OGG" "opus=$V_OPUS" "libopusenc=$V_OPUSENC" "opusfile=$V_OPUSFILE" \
    "googletest=$V_GTEST" "nlohmann-json3=$V_JSON" "cpp-httplib=$V_HTTPLIB" "sqlite3=$V_SQLITE")
  for dsc in "$SRC"/*.dsc; do
    (cd "$SRC" && run sources dpkg-source --no-check -x "$dsc")
  done
  run sources tar -C "$SRC" -xzf "$WS_TARBALL"
  finished sources
fi
srcdir() { find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$1" | head -n1; }
if step patches; then
  # qt6-base/outline-text-metrics: Qt's GDI font engine read font names out of
  # GetOutlineTextMetrics without checking that the call worked; a font without outlines (Wine
  # offers the host's colour-bitmap emoji font as a fallback) crashed the first emoji drawn.
  # qt6-base/regex-jit-stack-thread-exit: QRegularExpression's per-thread JIT stack was a
  # thread_local with a destructor, which MinGW's emulated TLS may run after freeing its storage:
  # a std::thread that had matched a regular expression (Qt WebSockets' handshake) crashed as it
  # ended.
  for p in "$PATCHES"/*/*.patch; do
    pkg="$(basename "$(dirname "$p")")"
    dir="$(srcdir "$pkg-*")"
    [[ -n "$dir" ]] || { note "no source of $pkg for $p"; exit 1; }
    run patches patch -d "$dir" -p1 --forward -i "$p"
  done
  finished patches
fi
# Qt SQL's SQLite driver is built with Qt's bundled SQLite inside it (qsqlite.dll needs no other
# DLL), but Debian's qtbase source leaves src/3rdparty/sqlite out: the amalgamation is made from
# Debian's sqlite3 source (a host build of its generator; tclsh runs it) and put in its place.
if step sqlite-amalgamation; then
  note "making the SQLite amalgamation"
  sqlite_src="$(srcdir 'sqlite3-*')"
  qt_sqlite="$(srcdir 'qt6-base-*')/src/3rdparty/sqlite"
  rm -rf "$BLD/sqlite" && mkdir -p "$BLD/sqlite" "$qt_sqlite"
  (cd "$BLD/sqlite" && run sqlite "$sqlite_src/configure" --disable-tcl && run sqlite make sqlite3.c)
  cp "$BLD/sqlite/sqlite3.c" "$BLD/sqlite/sqlite3.h" "$qt_sqlite/"
  finished sqlite-amalgamation
fi

export PATH="$PREFIX/bin:$PATH"
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
export VELTO_WIN64_PREFIX="$PREFIX"
cm_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF)
cmake_build() { # name srcdir cmake-args...
  local name="$1" src="$2"; shift 2
  step "$name" || return 0
  note "building $name"
  rm -rf "${BLD:?}/$name"
  run "$name" cmake -S "$src" -B "$BLD/$name" "${cm_common[@]}" "$@"
  run "$name" cmake --build "$BLD/$name" -j "$JOBS"
  run "$name" cmake --install "$BLD/$name"
  finished "$name"
}
autotools_build() { # name srcdir configure-args...
  local name="$1" src="$2"; shift 2
  step "$name" || return 0
  note "building $name"
  rm -rf "${BLD:?}/$name" && mkdir -p "$BLD/$name"
  # Out-of-tree builds: some makefiles (PortAudio's) do not create every object folder themselves.
  (cd "$src" && find . -type d -path './src*') | (cd "$BLD/$name" && xargs -r mkdir -p)
  (cd "$BLD/$name" && run "$name" "$src/configure" --host=$TRIPLE --prefix="$PREFIX" \
     --enable-static --disable-shared CC=$TRIPLE-gcc-posix CXX=$TRIPLE-g++-posix "$@" &&
   run "$name" make -j "$JOBS" && run "$name" make install)
  finished "$name"
}

# --- Qt -----------------------------------------------------------------------------------------
if step qtbase; then
  note "building qtbase (about 65 CPU-minutes; log: $LOGS/qtbase.log)"
  rm -rf "$BLD/qtbase" && mkdir -p "$BLD/qtbase"
  (cd "$BLD/qtbase" && run qtbase "$(srcdir 'qt6-base-*')/configure" \
    -prefix "$PREFIX" -release -shared -xplatform win32-g++ -qt-host-path /usr \
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
    -sql-sqlite -qt-sqlite -no-sql-odbc -no-sql-mysql -no-sql-psql -no-sql-db2 -no-sql-ibase -no-sql-oci \
    -schannel -no-openssl -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
    -no-feature-tabletevent -no-feature-androiddeployqt \
    -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  run qtbase cmake --build "$BLD/qtbase" --parallel "$JOBS"
  run qtbase cmake --install "$BLD/qtbase"
  finished qtbase
fi

if step qtwebsockets; then
  note "building qtwebsockets"
  rm -rf "$BLD/qtwebsockets" && mkdir -p "$BLD/qtwebsockets"
  (cd "$BLD/qtwebsockets" && run qtwebsockets "$PREFIX/bin/qt-configure-module" \
    "$(srcdir "qtwebsockets-*$V_QTWEBSOCKETS")" -- -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)
  run qtwebsockets cmake --build "$BLD/qtwebsockets" --parallel "$JOBS"
  run qtwebsockets cmake --install "$BLD/qtwebsockets"
  finished qtwebsockets
fi

# --- C libraries (static) -----------------------------------------------------------------------
cmake_build pcre2 "$(srcdir 'pcre2-*')" -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
  -DPCRE2_SUPPORT_JIT=ON -DPCRE2_SUPPORT_UNICODE=ON
# Its CMake build leaves the static library's define out of the .pc file; without it the headers
# declare every function as imported from a DLL.
grep -q PCRE2_STATIC "$PREFIX/lib/pkgconfig/libpcre2-8.pc" ||
  sed -i 's/^Cflags: .*/& -DPCRE2_STATIC/' "$PREFIX/lib/pkgconfig/libpcre2-8.pc"
cmake_build curl "$(srcdir 'curl-*')" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DENABLE_UNIX_SOCKETS=OFF -DBUILD_CURL_EXE=OFF \
  -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
# PortAudio 19.6.0's WASAPI host API does not compile against mingw-w64 10's headers (its own
# bundled SDK headers clash with them); WMME serves every Windows audio device.
autotools_build portaudio "$(srcdir 'portaudio19-*')" --with-winapi=wmme
autotools_build ogg "$(srcdir 'libogg-*')"
# _FORTIFY_SOURCE (which opus adds unless CFLAGS name it) would need libssp in every program.
autotools_build opus "$(srcdir 'opus-*')" --disable-doc --disable-extra-programs --disable-stack-protector \
  CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
autotools_build opusenc "$(srcdir 'libopusenc-*')" --disable-doc --disable-examples
autotools_build opusfile "$(srcdir 'opusfile-*')" --disable-doc --disable-examples --disable-http
cmake_build googletest "$(srcdir 'googletest-*')" -Dgtest_disable_pthreads=OFF
cmake_build nlohmann-json "$(srcdir 'nlohmann-json3-*')" -DJSON_BuildTests=OFF -DJSON_Install=ON

# cpp-httplib (the tests' loopback servers) is one header here, without TLS; it links Winsock.
httplib_src="$(srcdir 'cpp-httplib-*')"
install -D -m 644 "$httplib_src/httplib.h" "$PREFIX/include/httplib.h"
cat >"$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library
Version: ${V_HTTPLIB%%+*}
Cflags: -I\${includedir}
Libs: -lws2_32 -lcrypt32
EOF

echo "$KEY" >"$PREFIX/.complete"
rm -rf "$BLD" "$SRC" "$APT"
note "done: $PREFIX"
echo "$PREFIX"
