#!/usr/bin/env bash
# check_start_libraries.sh EXE: the libraries loaded only when first needed (the call relay's
# network stack, HTTP, audio) must not be loaded with the program, directly or through another.
set -euo pipefail
exe=$1
late='libQt6Network|libQt6WebSockets|libcurl|libportaudio|libopus|libgssapi_krb5|libkrb5|libproxy'
needed=$(readelf -d "$exe")
loaded=$(ldd "$exe")
found=$( (sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$needed"; awk '{print $1}' <<<"$loaded") \
        | grep -E "^($late)" | sort -u || true)
if [ -n "$found" ]; then
  echo "$exe loads at start what it should load on first use:" >&2
  echo "$found" >&2
  exit 1
fi
echo "start libraries: 1 passed, 0 failed"
