#!/usr/bin/env bash
# The Windows leg of the test command: cross-builds the client, its tests and its installer with
# mingw-w64 against the cached Windows dependencies (scripts/build-windows-deps.sh), runs the core
# and offscreen UI tests under Wine, then installs the real installer silently into a fresh Wine
# prefix and drives the installed velto-support.exe on Xvfb against the Linux stand-in.
#
#   VELTO_SKIP_WINDOWS=1   skip the leg
#   VELTO_JOBS             build parallelism (default 6)
#   VELTO_WIN64_DEPS       the dependencies' prefix (default: a folder in ~/.cache keyed by versions)
#   VELTO_WINDOWS_E2E=0    do not drive the installed client against the stand-in
#   VELTO_WINDOWS_TESTS=0  do not run the test suites under Wine
#   VELTO_WINDOWS_SHOT     where to keep the screenshot of the installed client (default: build dir)
#   VELTO_WINE_EMOJI_FONT  the font Wine draws Segoe UI Emoji with (default Symbola)
# Logs go to build-windows/logs/; a failure prints the log's tail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Wine turns Unix file names into Windows ones through the locale's character set: with a caller
# that has none (env -i, a bare CI shell) every non-ASCII folder name comes out mangled. C.UTF-8
# is always there on Debian, and LC_ALL wins over whatever LC_* the caller set.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

if [ "${VELTO_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "== Windows leg skipped (VELTO_SKIP_WINDOWS=1)"
  exit 0
fi
# The dependencies take about 65 CPU-minutes to build once; on a small machine without them the
# leg would not fit in the test command's time.
if [ "$(nproc)" -lt 8 ] && ! "$root/scripts/build-windows-deps.sh" --check >/dev/null 2>&1; then
  echo "== Windows leg skipped: $(nproc) cores (< 8) and no cached Windows dependencies (scripts/build-windows-deps.sh builds them)"
  exit 0
fi

echo "== Windows (mingw-w64 cross build, Wine)"
start=$(date +%s)
jobs=${VELTO_JOBS:-6}
bld="$root/build-windows"
logs="$bld/logs"
mkdir -p "$logs"
fail() {
  echo "test-windows: $1" >&2
  [ -n "${2:-}" ] && [ -f "$2" ] && tail -n 60 "$2" >&2
  exit 1
}
step() { echo "-- $1 ($(( $(date +%s) - start )) s)"; }

# Packages of this leg only, so that a skipped leg installs nothing heavy.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          wine64 nsis dpkg-dev patch xvfb xauth openbox xdotool imagemagick tesseract-ocr tesseract-ocr-eng curl
          fonts-liberation2 fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q >"$logs/apt.log" 2>&1
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" \
    >>"$logs/apt.log" 2>&1 || fail "package installation failed" "$logs/apt.log"
fi
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

step "Windows dependencies"
deps_t0=$(date +%s)
prefix=$(VELTO_JOBS=$jobs "$root/scripts/build-windows-deps.sh") || fail "the dependencies did not build"
echo "   dependencies: $prefix ($(( $(date +%s) - deps_t0 )) s)"
export VELTO_WIN64_PREFIX="$prefix"

step "build (windows-mingw preset)"
cmake --preset windows-mingw -B "$bld" >"$logs/configure.log" 2>&1 || fail "configure failed" "$logs/configure.log"
cmake --build "$bld" --parallel "$jobs" >"$logs/build.log" 2>&1 || fail "build failed" "$logs/build.log"

# One display for the whole leg (Wine's tools want one even when the tests draw offscreen).
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$bld/display" >"$logs/xvfb.log" 2>&1 &
xvfb=$!
standin="" openbox="" client=""
cleanup() {
  for p in $client $openbox $standin $xvfb; do kill "$p" 2>/dev/null || true; done
  for pfx in "$bld/wine-tests" "$bld/wine-install"; do
    [ -d "$pfx" ] && WINEPREFIX="$pfx" "$WINESERVER" -k 2>/dev/null || true
  done
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$bld/display" ] && break; sleep 0.1; done
[ -s "$bld/display" ] || fail "Xvfb did not start" "$logs/xvfb.log"
export DISPLAY=":$(head -n1 "$bld/display")"

export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko download prompts (the client needs neither), and no debugger: a crash ends the
# process and fails its test instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
new_prefix() { # dir
  rm -rf "$1"
  WINEPREFIX="$1" "$WINE" wineboot -i >"$logs/wineboot-$(basename "$1").log" 2>&1 ||
    fail "wineboot failed" "$logs/wineboot-$(basename "$1").log"
  WINEPREFIX="$1" "$WINESERVER" -w
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Fonts that stand in for Windows' own, one definition for both prefixes, so that the tests under
# Wine and the installed client draw with the same faces: without them Wine draws its missing
# Tahoma and Segoe UI with a serif fallback, wider than on Windows. Liberation Sans has Arial's
# metrics. Segoe UI Emoji is an outline font that scales with the text; Symbola is one too. (Noto
# Color Emoji is a bitmap font that Wine measures at its one bitmap size, 136 px, so an emoji
# caption grows its button to fill the window.)
ui_font="Liberation Sans"
emoji_font=${VELTO_WINE_EMOJI_FONT:-Symbola}
cat >"$bld/fonts.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"Segoe UI"="$ui_font"
"Tahoma"="$ui_font"
"MS Shell Dlg"="$ui_font"
"MS Shell Dlg 2"="$ui_font"
"Arial"="$ui_font"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
"Consolas"="DejaVu Sans Mono"
"Segoe UI Emoji"="$emoji_font"
REG
for family in "$ui_font" 'Liberation Serif' 'Liberation Mono' 'DejaVu Sans Mono'; do
  fc-list "$family" family | grep -q . || fail "the stand-in font \"$family\" is not installed (its replacement would fall back to a serif)"
done
# Symbola goes into each prefix's own Fonts folder, not onto the system: installed for fontconfig,
# the Linux client would pick it for some symbols and lay out differently from the Linux tests.
if [ "$emoji_font" = Symbola ]; then
  emoji_file="$HOME/.cache/velto-win64/fonts/Symbola_hint.ttf"
  if [ ! -f "$emoji_file" ]; then
    fetch="$bld/symbola-deb"
    rm -rf "$fetch" && mkdir -p "$fetch"
    ( cd "$fetch" && { apt-get download fonts-symbola >>"$logs/apt.log" 2>&1 ||
        { apt-get update -q >>"$logs/apt.log" 2>&1 && apt-get download fonts-symbola >>"$logs/apt.log" 2>&1; }; } &&
      dpkg-deb -x fonts-symbola_*.deb x ) || fail "the Symbola font could not be fetched" "$logs/apt.log"
    mkdir -p "$(dirname "$emoji_file")"
    cp "$(find "$fetch/x" -name 'Symbola*.ttf' | head -n1)" "$emoji_file" || fail "the Symbola package holds no font file"
  fi
else
  emoji_file=$(fc-list "$emoji_font" file | sed 's/: *$//' | head -n1)
  [ -f "$emoji_file" ] || fail "the emoji font \"$emoji_font\" is not installed"
fi
# The tests draw offscreen, where Qt on Windows reads no system fonts, only the font files of
# one folder (QT_QPA_FONTDIR): without any, every glyph is an empty box as wide as the font is
# high. The folder holds the same two stand-ins, and the Arabic letters Segoe UI has on Windows
# (the Noto Sans Arabic the Linux build embeds); the offscreen theme's "Sans Serif", a family it
# does not have, resolves to its first family, the UI font.
offscreen_fonts="$bld/wine-fonts"
rm -rf "$offscreen_fonts" && mkdir -p "$offscreen_fonts"
fc-list "$ui_font" file | sed 's/: *$//' | while read -r f; do cp "$f" "$offscreen_fonts/"; done
cp "$emoji_file" "$root"/assets/fonts/NotoSansArabic-*.ttf "$offscreen_fonts/"
stand_in_fonts() { # prefix
  mkdir -p "$1/drive_c/windows/Fonts"
  cp "$emoji_file" "$1/drive_c/windows/Fonts/"
  WINEPREFIX="$1" "$WINE" regedit /S "$(winpath "$bld/fonts.reg")" >>"$logs/fonts.log" 2>&1 ||
    fail "the font replacements were not registered in $1" "$logs/fonts.log"
  WINEPREFIX="$1" "$WINESERVER" -w
}

if [ "${VELTO_WINDOWS_TESTS:-1}" = 0 ]; then
  echo "   test suites not run under Wine (VELTO_WINDOWS_TESTS=0)"
else
  step "tests under Wine"
  new_prefix "$bld/wine-tests"
  stand_in_fonts "$bld/wine-tests"
  # The prefix's server and services run for the whole test run, started here with their output in
  # a log. Otherwise the first test's Wine process starts them, they inherit that test's output
  # pipe, and ctest waits on that pipe until the last test has ended: the test seems to hang at exit.
  WINEPREFIX="$bld/wine-tests" "$WINESERVER" -p
  WINEPREFIX="$bld/wine-tests" "$WINE" cmd /c exit </dev/null >"$logs/wine-services.log" 2>&1
  # The test executables find Qt and the compiler's runtime through WINEPATH; the installed client
  # carries its own copies.
  runtime_dirs=("$prefix/bin" "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
                /usr/x86_64-w64-mingw32/lib)
  winepath_list=""
  for d in "${runtime_dirs[@]}"; do winepath_list+="$(winpath "$(realpath "$d")");"; done
  # Wine hides the caller's QT_* variables from Windows programs and passes WINEQT_* ones as QT_*.
  WINEPREFIX="$bld/wine-tests" WINEPATH="$winepath_list" WINEQT_QPA_PLATFORM=offscreen \
    WINEQT_QPA_FONTDIR="$(winpath "$offscreen_fonts")" \
    ctest --test-dir "$bld" -j "$jobs" -LE not-on-wine --output-on-failure >"$logs/ctest.log" 2>&1 ||
    fail "tests failed under Wine" "$logs/ctest.log"
  tail -n 3 "$logs/ctest.log" | sed 's/^/   /'
fi

step "installer"
(cd "$bld" && cpack -G NSIS) >"$logs/cpack.log" 2>&1 || fail "cpack failed" "$logs/cpack.log"
installer="$bld/VeltoSupport-1.2.7-win64.exe"
[ -f "$installer" ] || fail "no installer at $installer" "$logs/cpack.log"

# The runtime DLLs ship stripped; their debug information stays beside the build.
installed_files=$(find "$bld/_CPack_Packages" -path '*/NSIS/VeltoSupport-*' -type f \( -name '*.dll' -o -name '*.exe' \))
for f in $installed_files; do
  x86_64-w64-mingw32-objdump -h "$f" | grep -q '\.debug_' && fail "$(basename "$f") ships with its debug information"
done
[ -s "$bld/symbols/libstdc++-6.dll.debug" ] || fail "the runtime's debug information was not kept in $bld/symbols"
echo "   installer $(stat -c %s "$installer") bytes; installed $(du -sb "$(dirname "$(find "$bld/_CPack_Packages" -path '*/NSIS/VeltoSupport-*/velto-support.exe' | head -n1)")" | cut -f1) bytes"
# It installs for the customer alone unless told otherwise, so it must never ask for elevation.
grep -aq 'requestedExecutionLevel level="asInvoker"' "$installer" || fail "the installer asks for an administrator"

step "silent install into a fresh prefix"
app_prefix="$bld/wine-install"
new_prefix "$app_prefix"
export WINEPREFIX="$app_prefix"
stand_in_fonts "$app_prefix"
"$WINE" "$(winpath "$installer")" /S >"$logs/install.log" 2>&1 || fail "the installer failed" "$logs/install.log"
"$WINESERVER" -w
# The default: for the current user, in %LOCALAPPDATA%\Programs, nothing in Program Files.
install_dir=$(find "$app_prefix/drive_c/users" -mindepth 5 -maxdepth 5 -type d -path '*/AppData/Local/Programs/Velto Support' | head -n1)
[ -n "$install_dir" ] || fail "no installation in the user's programs folder (%LOCALAPPDATA%\\Programs): $(find "$app_prefix/drive_c" -name velto-support.exe)"
[ ! -e "$app_prefix/drive_c/Program Files/Velto Support" ] || fail "the default installation went to Program Files"
user_home=${install_dir%/AppData/Local/Programs/Velto Support}
win_install_dir="C:\\$(printf '%s' "${install_dir#"$app_prefix/drive_c/"}" | tr / '\\')"
for f in velto-support.exe Qt6Core.dll platforms/qwindows.dll tls/qschannelbackend.dll .env.example \
         velto_support.ico Uninstall.exe; do
  [ -f "$install_dir/$f" ] || fail "the installation lacks $f"
done
user_lnk="$user_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velto Support.lnk"
[ -f "$user_lnk" ] || fail "no Start menu entry in the user's Start menu: $(find "$app_prefix/drive_c" -name 'Velto Support.lnk')"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velto Support'
"$WINE" reg query "$uninstall_key" /v UninstallString >"$logs/uninstall-key.log" 2>&1 ||
  fail "the uninstaller is not registered for the user" "$logs/uninstall-key.log"

if [ "${VELTO_WINDOWS_E2E:-1}" = 0 ]; then
  echo "   installed client not driven (VELTO_WINDOWS_E2E=0)"
  echo "== Windows leg passed in $(( $(date +%s) - start )) s"
  exit 0
fi

step "installed client against the stand-in"
standin_exe="$root/build/tools/crm-standin/crm-standin"
if [ ! -x "$standin_exe" ]; then
  "$root/scripts/build.sh" "$root/build" >"$logs/standin-build.log" 2>&1 || fail "stand-in build failed" "$logs/standin-build.log"
fi
"$standin_exe" --port 0 --expert-reply-ms 300 >"$logs/standin.log" 2>&1 &
standin=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n '1s/.*127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$logs/standin.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the stand-in did not start" "$logs/standin.log"
S="http://127.0.0.1:$port"

openbox >"$logs/openbox.log" 2>&1 &
openbox=$!
# The customer's application-data and temporary folders have non-ASCII names, as under a
# C:\Users\Zoë profile. Wine takes APPDATA from the shell folders and TEMP from the user's
# environment in its registry, not from the Unix environment.
profile='C:\users\Zoë Ünï'
profile_unix="$app_prefix/drive_c/users/Zoë Ünï"
mkdir -p "$profile_unix/AppData/Roaming" "$profile_unix/Temp"
for key in 'User Shell Folders' 'Shell Folders'; do
  "$WINE" reg add "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\$key" /v AppData /t REG_SZ \
    /d "$profile\\AppData\\Roaming" /f >>"$logs/install.log" 2>&1
done
for var in TEMP TMP; do
  "$WINE" reg add 'HKCU\Environment' /v "$var" /t REG_SZ /d "$profile\\Temp" /f >>"$logs/install.log" 2>&1
done
"$WINESERVER" -w
CRM_BASE_URL="$S" "$WINE" "$win_install_dir\\velto-support.exe" >"$logs/client.log" 2>&1 &
client=$!

# Waits up to $1 seconds for the command to succeed; fails the leg at once when the client ends.
wait_for() {
  local t=$1; shift
  for _ in $(seq 1 $((t * 4))); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$client" 2>/dev/null || fail "the installed client ended early ($(grep -m1 -o 'Unhandled.*' "$logs/client.log" || echo 'no crash reported'))" "$logs/client.log"
    sleep 0.25
  done
  return 1
}
# A screenshot of the whole display for a failure message; prints its path.
shoot_failure() { import -window root "$bld/failure.png" 2>/dev/null; echo "$bld/failure.png"; }
# Whether the stand-in logged a request to path $1 that was answered with 200 and, with $2, whose
# JSON body has the field $2 equal to $3.
answered() {
  curl -s "$S/_standin/requests?path=$1" | python3 -c '
import json, sys
want = sys.argv[1:]
def fits(r):
    if str(r.get("status")) != "200": return False
    if not want: return True
    try: return json.loads(r.get("body") or "{}").get(want[0]) == want[1]
    except ValueError: return False
sys.exit(0 if any(fits(r) for r in json.load(sys.stdin).get("requests", [])) else 1)' "${@:2}"
}
wait_for 90 xdotool search --onlyvisible --name '^Velto Support$' || fail "the client's window did not appear in 90 s (screen: $(shoot_failure))" "$logs/client.log"
wid=$(xdotool search --onlyvisible --name '^Velto Support$' | head -n1)
# The version check runs before the window; the saved sign-in (none yet) 400 ms after it.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
sleep 1
xdotool type --delay 40 "VS-1001"
xdotool key Return
wait_for 30 answered /api/customer-desktop/auth || fail "no successful sign-in reached the stand-in in 30 s (screen: $(shoot_failure))" "$logs/standin.log"
# The chat screen: the message entry sits at the bottom of the 420 x 720 window.
wait_for 20 answered /api/customer-desktop/messages || fail "the chat screen did not load the conversation in 20 s" "$logs/standin.log"
# The chat screen's layout, read off the window itself: the conversation takes most of it and no
# button is taller than a few lines (a caption measured far too large, as with a colour bitmap
# emoji font, grows its button until the conversation is a strip).
layout_ok() {
  import -window "$wid" "$bld/layout.png" && convert "$bld/layout.png" "$bld/layout.ppm" &&
    python3 "$root/tests/windows/window_layout_check.py" "$bld/layout.ppm" >"$logs/layout.log" 2>&1
}
wait_for 15 layout_ok ||
  fail "the chat screen is laid out wrong: $(tr '\n' ' ' <"$logs/layout.log") (screenshot: $bld/layout.png)"
echo "   chat screen: $(head -n1 "$logs/layout.log")"
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove --window "$wid" $((WIDTH / 2 - 40)) $((HEIGHT - 40)) click 1
sleep 0.5
xdotool type --delay 30 "What is the VAT rate in Dubai?"
xdotool key Return
wait_for 30 answered /api/customer-desktop/send message "What is the VAT rate in Dubai?" ||
  fail "the question did not reach the stand-in in 30 s (screen: $(shoot_failure))" "$logs/standin.log"

shot="${VELTO_WINDOWS_SHOT:-$bld/windows.png}"
# The window alone, in colour, is the screenshot; tesseract reads it in grey, inverted and enlarged
# (it reads nothing of light text on the dark theme as it is).
read_reply() {
  import -window "$wid" "$shot" &&
    convert "$shot" -colorspace Gray -negate -resize 200% "$bld/ocr.png" &&
    tesseract "$bld/ocr.png" "$bld/ocr" >/dev/null 2>&1 &&
    tr '\n' ' ' <"$bld/ocr.txt" | grep -q "standard rate of 5%"
}
wait_for 30 read_reply || fail "the assistant's reply is not on screen in 30 s (screenshot: $shot; text read: $(tr '\n' ' ' <"$bld/ocr.txt" 2>/dev/null))"

# An image from a folder with a non-ASCII name, picked in the real file dialog ("📷 Image", first
# in the compact row just above the entry) and sent: the file is read through its UTF-16 path.
# (Lower-case letters only: xdotool drops upper-case non-ASCII ones now and then.)
image_name='Rechnung ü.png'
mkdir -p "$app_prefix/drive_c/Bilder Zoë"
convert -size 8x8 xc:orange "$app_prefix/drive_c/Bilder Zoë/$image_name"
xdotool mousemove --window "$wid" 45 $((HEIGHT - 72)) click 1
wait_for 20 xdotool search --onlyvisible --name '^Send image$' || fail "the file dialog did not open in 20 s (screen: $(shoot_failure))"
sleep 1
xdotool type --delay 60 "C:\\Bilder Zoë\\$image_name"
xdotool key Return
dialog_gone() { ! xdotool search --onlyvisible --name '^Send image$'; }
wait_for 20 dialog_gone || fail "the file dialog did not take the typed path in 20 s (screen: $(shoot_failure))"
# The picked image waits in the tray above the entry until Send.
sleep 1
xdotool mousemove --window "$wid" $((WIDTH - 43)) $((HEIGHT - 35)) click 1
wait_for 30 answered /api/customer-desktop/upload filename "$image_name" ||
  fail "no upload of \"$image_name\" reached the stand-in in 30 s (screen: $(shoot_failure))" "$logs/standin.log"

session="$profile_unix/AppData/Roaming/VeltoSupport/customer_session.json"
[ -f "$session" ] || fail "no saved sign-in at $session"
grep -q '"identifier": "VS-1001",'$'\r''$' "$session" || fail "customer_session.json lacks CR LF line ends: $(od -c "$session" | head -n 3)"
[ -f "$profile_unix/AppData/Roaming/VeltoSupport/.env" ] || fail "the first run wrote no .env into the user-data folder"

echo "   installed client signed in, asked and read the reply (screenshot: $shot)"

step "uninstall, and the all-users choice"
kill "$client" 2>/dev/null || true
client=""
"$WINESERVER" -k 2>/dev/null || true
"$WINESERVER" -w
# Silent, as an upgrade runs it: the program goes, the customer's sign-in and settings stay.
"$WINE" "$win_install_dir\\Uninstall.exe" /S >"$logs/uninstall.log" 2>&1 || fail "the uninstaller failed" "$logs/uninstall.log"
"$WINESERVER" -w
[ ! -e "$install_dir/velto-support.exe" ] || fail "the uninstaller left the program in $install_dir"
[ ! -e "$user_lnk" ] || fail "the uninstaller left the Start menu entry"
! "$WINE" reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its registry entry"
[ -f "$session" ] || fail "a silent uninstall removed the saved sign-in"
# For all users (Wine's user is an administrator): Program Files and the common Start menu.
"$WINE" "$(winpath "$installer")" /S /AllUsers >>"$logs/install.log" 2>&1 || fail "the installer failed for all users" "$logs/install.log"
"$WINESERVER" -w
all_dir="$app_prefix/drive_c/Program Files/Velto Support"
[ -f "$all_dir/velto-support.exe" ] || fail "/AllUsers did not install into Program Files"
find "$app_prefix/drive_c/ProgramData" -path '*Start Menu*' -name 'Velto Support.lnk' | grep -q . ||
  fail "/AllUsers made no entry in the common Start menu"
"$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velto Support' /v UninstallString \
  >"$logs/uninstall-key.log" 2>&1 || fail "the all-users uninstaller is not registered" "$logs/uninstall-key.log"
# Asked to, the uninstaller also removes the customer's data.
"$WINE" "C:\\Program Files\\Velto Support\\Uninstall.exe" /S /RemoveUserData >>"$logs/uninstall.log" 2>&1 ||
  fail "the all-users uninstaller failed" "$logs/uninstall.log"
"$WINESERVER" -w
[ ! -e "$all_dir/velto-support.exe" ] || fail "the uninstaller left the program in Program Files"
[ ! -e "$profile_unix/AppData/Roaming/VeltoSupport" ] || fail "/RemoveUserData left $profile_unix/AppData/Roaming/VeltoSupport"
echo "   uninstalled (data kept, then removed on request); installed and uninstalled for all users"
echo "== Windows leg passed in $(( $(date +%s) - start )) s"
