#!/usr/bin/env python3
"""Makes the small references the drift test compares fresh renders with, from the
full outputs `compare_outputs.sh store` wrote: the sample picture's render as it is,
fixed tiles of the test raw's render laid side by side, and every other node of the
.cube table.

Usage: drift_references.py <folder written by compare_outputs.sh store> <reference folder>
"""
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

# Top-left corners of the raw render's tiles, as fractions of the picture, and their side.
RAW_TILES = [(0.10, 0.10), (0.45, 0.40), (0.75, 0.15), (0.20, 0.70), (0.70, 0.75)]
TILE = 96


def read_png_rgb8(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 2 and interlace == 0, f"{path} is not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, width * 3 + 1)
    out = np.zeros((height, width * 3), np.int32)
    prev = np.zeros(width * 3, np.int32)
    for y in range(height):
        kind, line = raw[y, 0], raw[y, 1:].astype(np.int32)
        if kind == 0:
            row = line
        elif kind == 2:
            row = (line + prev) & 255
        else:
            row = np.zeros_like(line)
            for x in range(width * 3):
                a = row[x - 3] if x >= 3 else 0
                b = prev[x]
                c = prev[x - 3] if x >= 3 else 0
                if kind == 1:
                    p = a
                elif kind == 3:
                    p = (a + b) >> 1
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[x] = (line[x] + p) & 255
        out[y] = row
        prev = row
    return out.reshape(height, width, 3).astype(np.uint8)


def write_png_rgb8(path, pixels):
    height, width, _ = pixels.shape
    rows = b"".join(b"\x00" + pixels[y].tobytes() for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                           chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def raw_tiles(pixels):
    height, width, _ = pixels.shape
    tiles = []
    for fx, fy in RAW_TILES:
        x, y = int(fx * width), int(fy * height)
        tiles.append(pixels[y:y + TILE, x:x + TILE])
    return np.concatenate(tiles, axis=1)


def cube_half(path):
    lines = Path(path).read_text().splitlines()
    size = next(int(l.split()[1]) for l in lines if l.startswith("LUT_3D_SIZE"))
    nodes = [l for l in lines if l and (l[0].isdigit() or l[0] == "-")]
    assert len(nodes) == size ** 3
    kept = [f"LUT_3D_SIZE {size // 2 + 1}"]
    for b in range(0, size, 2):
        for g in range(0, size, 2):
            for r in range(0, size, 2):
                kept.append(nodes[r + size * (g + size * b)])
    return "\n".join(kept) + "\n"


def main():
    stored, refs = Path(sys.argv[1]), Path(sys.argv[2])
    refs.mkdir(parents=True, exist_ok=True)
    write_png_rgb8(refs / "chart.png", read_png_rgb8(stored / "chart.png"))
    write_png_rgb8(refs / "raw_tiles.png", raw_tiles(read_png_rgb8(stored / "raw.png")))
    (refs / "look_half.cube").write_text(cube_half(stored / "look.cube"))


if __name__ == "__main__":
    main()
