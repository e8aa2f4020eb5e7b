#!/usr/bin/env python3
"""Writes assets/notify.wav, the short chime played when a reply arrives while the window is not
looked at: two soft sine notes (E6, then A6), 48 kHz mono 16-bit PCM, about a quarter second."""
import math
import os
import struct
import wave

RATE = 48000
NOTES = [(1318.5, 0.0, 0.11), (1760.0, 0.09, 0.16)]  # (Hz, start s, length s)
LENGTH = 0.27
PEAK = 0.28


def sample(t):
    v = 0.0
    for freq, start, length in NOTES:
        u = t - start
        if 0.0 <= u < length:
            attack = min(1.0, u / 0.004)  # 4 ms fade-in keeps the start click-free
            decay = math.exp(-u / (length / 4.0))
            v += math.sin(2 * math.pi * freq * u) * attack * decay
    return v * PEAK


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "assets", "notify.wav")
    frames = bytearray()
    n = int(RATE * LENGTH)
    for i in range(n):
        fade = min(1.0, (n - i) / (RATE * 0.01))  # last 10 ms fade to silence
        s = max(-1.0, min(1.0, sample(i / RATE) * fade))
        frames += struct.pack("<h", int(round(s * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    print(path)


if __name__ == "__main__":
    main()
