#!/usr/bin/env python3
"""Writes an uncompressed 14-bit RGGB DNG of the given size for the side-by-side benchmark:
the picture of make_picture.py seen through a Bayer mosaic of linear sRGB, with a colour
matrix, levels and an as-shot neutral, so that raw developers decode and develop it as a camera's file.

Usage: make_dng.py <out.dng> [width height]   (4000 x 3000, 12 megapixels, by default)
"""
import struct
import sys
from pathlib import Path

import numpy as np

from make_picture import picture

BLACK, WHITE = 512, 16383


def mosaic(width, height):
    rgb = picture(width, height).astype(np.float32) / 65535.0
    plane = np.empty((height, width), np.float32)
    plane[0::2, 0::2] = rgb[0::2, 0::2, 0]
    plane[0::2, 1::2] = rgb[0::2, 1::2, 1]
    plane[1::2, 0::2] = rgb[1::2, 0::2, 1]
    plane[1::2, 1::2] = rgb[1::2, 1::2, 2]
    return (BLACK + plane * (WHITE - BLACK) * 0.8 + 0.5).astype("<u2")


def write_dng(path, samples):
    height, width = samples.shape
    # Entries (tag, type, values); types 1 byte, 2 ASCII, 3 short, 4 long, 5 rational, 10 signed rational.
    # The camera space is linear sRGB: the colour matrix is D65 XYZ to linear sRGB.
    matrix = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]
    entries = [
        (254, 4, [0]), (256, 4, [width]), (257, 4, [height]), (258, 3, [16]), (259, 3, [1]), (262, 3, [32803]),
        (271, 2, b"Tintaver\0"), (272, 2, b"Bench Mosaic\0"), (273, 4, [0]), (274, 3, [1]), (277, 3, [1]),
        (278, 4, [height]), (279, 4, [samples.nbytes]), (284, 3, [1]), (33421, 3, [2, 2]), (33422, 1, [0, 1, 1, 2]),
        (50706, 1, [1, 4, 0, 0]), (50708, 2, b"Tintaver Bench Mosaic\0"), (50714, 4, [BLACK]), (50717, 4, [WHITE]),
        (50721, 10, [(round(v * 10000), 10000) for v in matrix]), (50728, 5, [(10000, 10000)] * 3),
        (50778, 3, [21]),
    ]
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 10: 8}
    formats = {1: "B", 3: "H", 4: "I", 5: "II", 10: "ii"}
    directory = 8
    extra = directory + 2 + 12 * len(entries) + 4
    body, heap = b"", b""
    strip_entry = None
    for tag, kind, values in entries:
        count = len(values)
        if kind == 2:
            raw = values
        elif kind in (5, 10):
            raw = b"".join(struct.pack("<" + formats[kind], *v) for v in values)
        else:
            raw = struct.pack("<" + formats[kind] * count, *values)
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack("<I", extra + len(heap))
            heap += raw + (b"\0" if len(raw) % 2 else b"")
        if tag == 273:
            strip_entry = len(body)
        body += struct.pack("<HHI", tag, kind, count) + field
    data_at = extra + len(heap)
    body = body[:strip_entry + 8] + struct.pack("<I", data_at) + body[strip_entry + 12:]
    header = b"II*\0" + struct.pack("<I", directory)
    Path(path).write_bytes(header + struct.pack("<H", len(entries)) + body + struct.pack("<I", 0) + heap +
                           samples.tobytes())


def main():
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (4000, 3000)
    write_dng(sys.argv[1], mosaic(width, height))


if __name__ == "__main__":
    main()
