#!/usr/bin/env python3
"""Draws Tarnwick's icon (a letter on a rounded tile, an envelope flap behind it) and writes it as a
Windows .ico with 16, 24, 32, 48 and 256 pixel images in 32-bit colour with alpha.

Usage: make_icon.py OUT.ico
"""
import struct
import sys
import zlib

TILE = (0x1F, 0x6F, 0x5C)   # deep teal
FLAP = (0x2E, 0x94, 0x7C)
INK = (0xF4, 0xF1, 0xE8)     # off-white


def coverage(n, inside, samples=4):
    """Anti-aliased coverage grid of a shape given in unit coordinates."""
    grid = []
    for y in range(n):
        row = []
        for x in range(n):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples) / n
                    v = (y + (sy + 0.5) / samples) / n
                    hits += inside(u, v)
            row.append(hits / (samples * samples))
        grid.append(row)
    return grid


def in_tile(u, v, r=0.2, m=0.04):
    if not (m <= u <= 1 - m and m <= v <= 1 - m):
        return False
    cx = min(max(u, m + r), 1 - m - r)
    cy = min(max(v, m + r), 1 - m - r)
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def in_flap(u, v):
    # the V of an envelope flap across the upper half
    return v <= 0.62 - abs(u - 0.5) * 0.9 and v >= 0.52 - abs(u - 0.5) * 0.9 - 0.02 and in_tile(u, v)


def in_letter(u, v):
    bar = 0.26 <= v <= 0.38 and 0.24 <= u <= 0.76
    stem = 0.26 <= v <= 0.80 and 0.44 <= u <= 0.56
    return bar or stem


def image(n):
    tile, flap, letter = coverage(n, in_tile), coverage(n, in_flap), coverage(n, in_letter)
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            a = tile[y][x]
            c = [TILE[i] * (1 - flap[y][x]) + FLAP[i] * flap[y][x] for i in range(3)]
            c = [c[i] * (1 - letter[y][x]) + INK[i] * letter[y][x] for i in range(3)]
            row.append((round(c[0]), round(c[1]), round(c[2]), round(255 * a)))
        rows.append(row)
    return rows


def png(n, rows):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(n, rows):
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((n + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * n)


def main(out):
    images = []
    for n in (16, 24, 32, 48, 256):
        rows = image(n)
        images.append((n, png(n, rows) if n == 256 else bmp(n, rows)))
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, blob in images:
        data += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    data += b"".join(blob for _, blob in images)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
