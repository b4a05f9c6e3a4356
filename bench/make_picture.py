#!/usr/bin/env python3
"""Writes a 16-bit RGB PNG of the given size for the benchmarks: smooth colour ramps,
rings of fine detail and a little noise, so that every stage has work like a photograph's.

Usage: make_picture.py <out.png> [width height]   (6000 x 4000, 24 megapixels, by default)
"""
import struct
import sys
import zlib
from pathlib import Path

import numpy as np


def picture(width, height):
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    u, v = x / width, y / height
    r = np.hypot(u - 0.5, v - 0.5)
    rng = np.random.default_rng(7)
    rgb = np.stack([u, v, 0.5 + 0.45 * np.sin(r * 180.0)], axis=-1)
    rgb *= (0.25 + 0.75 * (1.0 - v))[..., None]
    rgb += rng.normal(0.0, 0.01, rgb.shape).astype(np.float32)
    return (np.clip(rgb, 0.0, 1.0) * 65535.0 + 0.5).astype(">u2")


def write_png16(path, pixels):
    height, width, _ = pixels.shape
    rows = np.empty((height, width * 6 + 1), np.uint8)
    rows[:, 0] = 0
    rows[:, 1:] = pixels.view(np.uint8).reshape(height, width * 6)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)) +
                           chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def main():
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (6000, 4000)
    write_png16(sys.argv[1], picture(width, height))


if __name__ == "__main__":
    main()
