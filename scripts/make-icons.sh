#!/usr/bin/env bash
# Draws the application icon: a teal circle with "VS". Needs ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/assets"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none -fill '#128C7E' -draw 'circle 128,128 128,6' \
  -fill white -font DejaVu-Sans-Bold -pointsize 110 -gravity center -annotate +0+4 'VS' \
  "$tmp/icon256.png"
cp "$tmp/icon256.png" "$out/velto_support.png"
convert "$tmp/icon256.png" -define icon:auto-resize=256,64,48,32,16 "$out/velto_support.ico"
