#!/usr/bin/env python3
"""Makes the host program's icon (src/host/windows/resources/ondrel.ico) from the application's
own "layers" line icon: the same polylines on the 24-unit grid, in the primary colour on a
rounded tile of the primary-container colour. Three images: 16 and 32 pixels as bitmaps,
256 as PNG. The output is the same byte for byte on every run.

    python3 scripts/make-icon.py            # writes the icon
    python3 scripts/make-icon.py --check    # fails when the committed icon is out of date
"""
import math
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "src/host/windows/resources/ondrel.ico"

PRIMARY = (0xB6, 0xAD, 0xFF)
TILE = (0x24, 0x28, 0x31)

# The "layers" drawing: a closed diamond and two open chevrons.
POLYLINES = [
    [(3, 8), (12, 3.5), (21, 8), (12, 12.5), (3, 8)],
    [(3, 12), (12, 16.5), (21, 12)],
    [(3, 16), (12, 20.5), (21, 16)],
]
LINE_WIDTH = 1.65  # grid units
SIZES = [16, 32, 256]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx - px, ay + t * dy - py
    return math.hypot(cx, cy)


def inside_rounded_square(x, y, size, radius):
    qx = max(radius - x, 0.0, x - (size - radius))
    qy = max(radius - y, 0.0, y - (size - radius))
    return qx * qx + qy * qy <= radius * radius


def render(size):
    """Straight (not premultiplied) RGBA rows, top row first."""
    samples = 4 if size <= 32 else 3
    margin = size * 0.14
    unit = (size - 2 * margin) / 24.0
    half_width = max(LINE_WIDTH * unit, 1.4) / 2.0
    radius = size * 0.22
    segments = []
    for line in POLYLINES:
        for (ax, ay), (bx, by) in zip(line, line[1:]):
            segments.append((margin + ax * unit, margin + ay * unit, margin + bx * unit, margin + by * unit))
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            tile = ink = 0
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples
                    py = y + (sy + 0.5) / samples
                    if not inside_rounded_square(px, py, size, radius):
                        continue
                    tile += 1
                    if any(segment_distance(px, py, *s) <= half_width for s in segments):
                        ink += 1
            total = samples * samples
            if tile == 0:
                row.append((0, 0, 0, 0))
                continue
            mix = ink / tile
            colour = tuple(round(TILE[i] + (PRIMARY[i] - TILE[i]) * mix) for i in range(3))
            row.append(colour + (round(255 * tile / total),))
        rows.append(row)
    return rows


def bitmap(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon():
    images = [(size, bitmap(render(size)) if size <= 32 else png(render(size))) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        edge = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    data = icon()
    if "--check" in sys.argv[1:]:
        if not OUTPUT.exists() or OUTPUT.read_bytes() != data:
            sys.exit("make-icon: %s is out of date; run python3 scripts/make-icon.py" % OUTPUT.relative_to(ROOT))
        return
    OUTPUT.write_bytes(data)


if __name__ == "__main__":
    main()
