#!/usr/bin/env bash
# Sourced by scripts/test.sh. Starts a private PulseAudio server with a null sink (the speaker) and
# a 440 Hz sine wave as the microphone, and points ALSA, PortAudio's backend on Linux, at it. The
# sine is module-sine played into a second null sink whose monitor is the default source: that
# keeps real time through ALSA, where module-sine-source delivers about 1.5 times too fast.
# It never fails the caller: when no server can start, VELTO_AUDIO_UNAVAILABLE says why and the real
# audio test skips with that text. Exports for that test: VELTO_TEST_AUDIO=1,
# VELTO_TEST_AUDIO_SINK (the null sink's name), PULSE_SERVER and ALSA_CONFIG_PATH.

velto_audio_stop() {
  local pid waited=0
  [ -n "${VELTO_AUDIO_DIR:-}" ] || return 0
  if [ -f "$VELTO_AUDIO_DIR/runtime/pid" ]; then
    pid=$(cat "$VELTO_AUDIO_DIR/runtime/pid" 2>/dev/null || true)
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 30 ]; do
        sleep 0.1
        waited=$((waited + 1))
      done
    fi
  fi
  rm -rf "$VELTO_AUDIO_DIR" 2>/dev/null || true
}

velto_audio_setup() {
  local dir alsa_conf plugin waited
  unset VELTO_TEST_AUDIO
  if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v pactl >/dev/null 2>&1; then
    export VELTO_AUDIO_UNAVAILABLE="pulseaudio or pactl is missing (packages pulseaudio, pulseaudio-utils)"
    return 0
  fi
  plugin=$(ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so /usr/lib/alsa-lib/libasound_module_pcm_pulse.so 2>/dev/null | head -n 1)
  if [ -z "$plugin" ]; then
    export VELTO_AUDIO_UNAVAILABLE="the ALSA PulseAudio plugin (package libasound2-plugins) is not installed"
    return 0
  fi
  alsa_conf=/usr/share/alsa/alsa.conf
  if [ ! -f "$alsa_conf" ]; then
    export VELTO_AUDIO_UNAVAILABLE="no ALSA configuration at $alsa_conf"
    return 0
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velto-audio.XXXXXX") || {
    export VELTO_AUDIO_UNAVAILABLE="could not make a temporary folder"
    return 0
  }
  mkdir -p "$dir/runtime" "$dir/state"
  cat >"$dir/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=velto_null
load-module module-null-sink sink_name=velto_mic
load-module module-sine sink=velto_mic frequency=440
set-default-sink velto_null
set-default-source velto_mic.monitor
PA
  cat >"$dir/asound.conf" <<ALSA
<$alsa_conf>
pcm.!default { type pulse }
ctl.!default { type pulse }
ALSA
  if ! PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
      pulseaudio -n -F "$dir/server.pa" --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 \
      --disable-shm=yes --log-target="file:$dir/pulse.log" >/dev/null 2>&1; then
    export VELTO_AUDIO_UNAVAILABLE="PulseAudio did not start (log: $dir/pulse.log)"
    return 0
  fi
  waited=0
  until PULSE_SERVER="unix:$dir/native" pactl info >/dev/null 2>&1; do
    if [ "$waited" -ge 50 ]; then
      export VELTO_AUDIO_UNAVAILABLE="PulseAudio did not answer (log: $dir/pulse.log)"
      VELTO_AUDIO_DIR="$dir" velto_audio_stop
      return 0
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  export VELTO_AUDIO_DIR="$dir"
  export PULSE_SERVER="unix:$dir/native"
  export ALSA_CONFIG_PATH="$dir/asound.conf"
  export VELTO_TEST_AUDIO=1
  export VELTO_TEST_AUDIO_SINK=velto_null
  unset VELTO_AUDIO_UNAVAILABLE
  # The caller sets no EXIT trap of its own; the server goes when the test run ends.
  trap velto_audio_stop EXIT
  echo "audio: private PulseAudio at $PULSE_SERVER (null sink + 440 Hz sine microphone)"
}

velto_audio_setup || true
if [ -n "${VELTO_AUDIO_UNAVAILABLE:-}" ]; then
  echo "audio: $VELTO_AUDIO_UNAVAILABLE; the real audio test will be skipped"
fi
