#!/usr/bin/env python3
"""Draws the program icon, a white envelope on a teal tile, and writes it as a Windows icon file.

Usage: tools/make_icon.py data/grelvane.ico

Each size is drawn from the same shapes with 4 x 4 samples per pixel, so the small sizes stay smooth. The entries
are 32-bit bitmaps with an alpha channel, the form every icon reader (browsers, Qt, Windows) understands.
"""

import struct
import sys

SIZES = (16, 32, 48)
SAMPLES = 4

TILE_TOP = (0x24, 0x8A, 0x8F)
TILE_BOTTOM = (0x17, 0x5E, 0x66)
PAPER = (0xFF, 0xFF, 0xFF)
FOLD = (0x17, 0x5E, 0x66)
MARK = (0xE8, 0x5D, 0x3F)


def inside_rounded_square(x, y, margin, radius):
    """Whether (x, y), in units of the icon's width, lies in a square with rounded corners."""
    low, high = margin + radius, 1 - margin - radius
    dx = max(low - x, 0, x - high)
    dy = max(low - y, 0, y - high)
    return dx * dx + dy * dy <= radius * radius and margin <= x <= 1 - margin and margin <= y <= 1 - margin


def near_segment(x, y, a, b, half_width):
    (ax, ay), (bx, by) = a, b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx - x, ay + t * vy - y
    return px * px + py * py <= half_width * half_width


ENVELOPE = (0.19, 0.31, 0.81, 0.73)  # left, top, right, bottom


def colour_at(x, y):
    """The colour and opacity of one sample point, or None where the icon is transparent."""
    if not inside_rounded_square(x, y, 0.02, 0.2):
        return None
    left, top, right, bottom = ENVELOPE
    if left <= x <= right and top <= y <= bottom:
        centre = ((left + right) / 2, top + (bottom - top) * 0.55)
        if near_segment(x, y, (left, top), centre, 0.035) or near_segment(x, y, (right, top), centre, 0.035):
            return FOLD
        return PAPER
    # A small stripe under the envelope: the filter's catch.
    if 0.33 <= x <= 0.67 and 0.79 <= y <= 0.86:
        return MARK
    shade = y
    return tuple(round(t + (b - t) * shade) for t, b in zip(TILE_TOP, TILE_BOTTOM))


def pixels(size):
    """Rows from top to bottom of (red, green, blue, alpha)."""
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    colour = colour_at(x, y)
                    if colour is not None:
                        covered += 1
                        total = [t + c for t, c in zip(total, colour)]
            alpha = round(255 * covered / (SAMPLES * SAMPLES))
            line.append(tuple(round(t / covered) for t in total) + (alpha,) if covered else (0, 0, 0, 0))
        rows.append(line)
    return rows


def bitmap_entry(size):
    """A bitmap as an icon stores it: header, colours bottom-up in BGRA, then the 1-bit transparency mask."""
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, a)) for line in reversed(rows) for (r, g, b, a) in line)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for column, (_, _, _, alpha) in enumerate(line):
            if alpha == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + colours + bytes(mask)


def icon_file(sizes):
    images = [bitmap_entry(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file(SIZES))


if __name__ == "__main__":
    main()
