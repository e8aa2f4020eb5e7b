#!/usr/bin/env python3
"""Checks the chat screen's layout on a screenshot of the installed client's window.

  window_layout_check.py SHOT.ppm [--min-share 0.45] [--max-button 64]

The conversation (the chat list's own background, #111B21) must take at least --min-share of the
window's height, and no call or accent button (#0F3460, #0E7A6D) may be taller than --max-button
pixels (a few lines of text). A caption measured far too large, as with a colour bitmap emoji font
under Wine, grows its button until the list is a strip: both fail then. Prints what it measured;
exits 1 when the layout is wrong, 2 when the file cannot be read.
"""
import argparse
import sys

CHAT_BACKGROUND = (0x11, 0x1B, 0x21)
BUTTONS = {"call button": (0x0F, 0x34, 0x60), "accent button": (0x0E, 0x7A, 0x6D)}
TOLERANCE = 6  # per channel: the screenshot's colours are exact but for rounding


def read_ppm(path):
    """Width, height and the RGB bytes of a binary PPM (P6, 8 bits), as ImageMagick writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise ValueError("truncated PPM")
    return width, height, pixels


def close(pixels, i, colour):
    return all(abs(pixels[i + c] - colour[c]) <= TOLERANCE for c in range(3))


def conversation_rows(width, height, pixels):
    """Rows where the chat list's background covers at least a fifth of the width (bubbles never
    cover more than four fifths; the header, the panels and the composer have none of it)."""
    rows = 0
    for y in range(height):
        base = 3 * width * y
        hits = sum(1 for x in range(0, width, 2) if close(pixels, base + 3 * x, CHAT_BACKGROUND))
        if hits * 2 * 5 >= width:
            rows += 1
    return rows


def tallest_run(width, height, pixels, colour):
    """The longest vertical run of the colour in any column."""
    best = 0
    for x in range(width):
        run = 0
        for y in range(height):
            if close(pixels, 3 * (width * y + x), colour):
                run += 1
                best = max(best, run)
            else:
                run = 0
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("shot")
    parser.add_argument("--min-share", type=float, default=0.45)
    parser.add_argument("--max-button", type=int, default=64)
    args = parser.parse_args()
    try:
        width, height, pixels = read_ppm(args.shot)
    except (OSError, ValueError, IndexError) as e:
        print(f"cannot read {args.shot}: {e}")
        return 2
    share = conversation_rows(width, height, pixels) / height
    problems = []
    if share < args.min_share:
        problems.append(f"the conversation takes {share:.0%} of the window's height (at least {args.min_share:.0%})")
    measured = [f"conversation {share:.0%} of {width}x{height}"]
    for name, colour in BUTTONS.items():
        tall = tallest_run(width, height, pixels, colour)
        measured.append(f"{name} {tall} px high")
        if tall > args.max_button:
            problems.append(f"the {name} is {tall} px high (at most {args.max_button})")
    print("; ".join(measured))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
