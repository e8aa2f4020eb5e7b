#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Fast when everything is there.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config git ccache
  qt6-base-dev qt6-websockets-dev qt6-httpserver-dev qt6-image-formats-plugins qt6-qpa-plugins libqt6sql6-sqlite
  libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev portaudio19-dev libssl-dev openssl
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  xvfb xauth openbox xdotool x11-utils imagemagick fonts-noto-color-emoji fonts-dejavu-core
  qt6-l10n-tools
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils clang libclang-rt-14-dev dpkg-dev file curl
  libopus-dev libopusenc-dev libopusfile-dev libogg-dev poppler-utils
  at-spi2-core python3-pyatspi dbus dbus-x11 vde-switch vde-wirefilter nftables iproute2
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
