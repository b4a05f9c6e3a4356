#!/usr/bin/python3
"""Renders the sample picture: a test chart lit by CIE D65.

The chart holds the fifteen CIE test-colour samples, a neutral step wedge of
eleven patches (reflectance from 3 % to 90 %, equal steps in log reflectance)
and a continuous grey ramp, on a mid-grey surround. Every patch is rendered
spectrally: reflectance x D65 integrated against the CIE 1931 2-degree
observer, normalised so that a perfect white has Y = 1 (scene-linear, 18 %
grey at 0.18).

The picture is encoded in the default still space of the program, the space
in which it reads pictures that are not raw files: linear DaVinci Wide Gamut
RGB (D65 white) under the DaVinci Intermediate curve, both as Blackmagic
Design publishes them, quantised to 16 bits per channel. It is not an sRGB
picture and carries no sRGB chunk; a viewer that takes it for sRGB shows it
flat and desaturated. The spectral data are read from Debian's colord-data
package.

usage: make_sample.py [output.png]
"""
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

COLORD = Path("/usr/share/colord")
GRID = np.arange(380, 781, 5, dtype=np.float64)

# XYZ (D65) to linear DaVinci Wide Gamut RGB: the inverse of the published
# DaVinci Wide Gamut to XYZ matrix, itself derived from the published primaries
# R (0.8000, 0.3130), G (0.1682, 0.9877), B (0.0790, -0.1155) and white D65
# (0.3127, 0.3290).
XYZ_TO_DWG = np.array([[1.51667204, -0.28147805, -0.14696363],
                       [-0.46491710, 1.25142378, 0.17488461],
                       [0.06484905, 0.10913934, 0.76141462]])

# The DaVinci Intermediate curve as published: linear below LIN_CUT,
# (log2(x + A) + B) * C above it.
DI_A, DI_B, DI_C, DI_M = 0.0075, 7.0, 0.07329248, 10.44426855
DI_LIN_CUT = 0.00262409


def read_cgats(path):
    """The wavelengths and data rows of a spectral CGATS file: {name: values}, rows
    without a SAMPLE_ID field named by their index."""
    fields, rows, section = [], [], None
    for line in path.read_text().splitlines():
        s = line.strip()
        if s in ("BEGIN_DATA_FORMAT", "BEGIN_DATA"):
            section = s
        elif s in ("END_DATA_FORMAT", "END_DATA"):
            section = None
        elif section == "BEGIN_DATA_FORMAT":
            fields += s.split()
        elif section == "BEGIN_DATA" and s:
            rows.append(s.split())
    named = fields[0] == "SAMPLE_ID"
    spectral = fields[1:] if named else fields
    wavelengths = [float(f.split("_")[-1]) for f in spectral]
    data = {}
    for i, row in enumerate(rows):
        name, values = (row[0], row[1:]) if named else (str(i), row)
        data[name] = np.interp(GRID, wavelengths, [float(v) for v in values])
    return data


def load_cmf():
    rows = read_cgats(COLORD / "cmf" / "CIE1931-2deg-XYZ.cmf")
    return np.stack([rows["0"], rows["1"], rows["2"]], axis=1)


def load_d65():
    (values,) = read_cgats(COLORD / "illuminant" / "CIE-D65.sp").values()
    return values


def load_tcs():
    rows = read_cgats(next((COLORD / "ref").glob("*TCS*")))
    return [rows[name] for name in sorted(rows)]


def encode_davinci_intermediate(linear):
    log = (np.log2(np.maximum(linear, DI_LIN_CUT) + DI_A) + DI_B) * DI_C
    return np.where(linear <= DI_LIN_CUT, linear * DI_M, log)


def write_png16(path, rgb):
    height, width, _ = rgb.shape
    data = np.round(np.clip(rgb, 0, 1) * 65535).astype(">u2")
    raw = b"".join(b"\x00" + data[y].tobytes() for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0))
    png += chunk(b"tEXt", b"Comment\x00DaVinci Wide Gamut, DaVinci Intermediate")
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "samples" / "chart.png")
    cmf, d65 = load_cmf(), load_d65()
    white_y = float((d65 * cmf[:, 1]).sum())

    def to_rgb(reflectance):
        xyz = (reflectance * d65) @ cmf / white_y
        return XYZ_TO_DWG @ xyz

    width, height, margin = 1200, 800, 24
    surround = to_rgb(np.full(GRID.shape, 0.184))
    image = np.tile(surround, (height, width, 1))

    # Top rows: the fifteen test-colour samples, 8 + 7.
    tcs = load_tcs()
    cell_w, cell_h = (width - 2 * margin) // 8, 200
    for i, reflectance in enumerate(tcs):
        row, col = divmod(i, 8)
        x0 = margin + col * cell_w + 6
        y0 = margin + row * (cell_h + 12)
        image[y0:y0 + cell_h, x0:x0 + cell_w - 12] = to_rgb(reflectance)

    # The neutral step wedge.
    steps = np.exp(np.linspace(np.log(0.03), np.log(0.90), 11))
    wedge_y = margin + 2 * (cell_h + 12) + 12
    step_w = (width - 2 * margin) // 11
    for i, r in enumerate(steps):
        x0 = margin + i * step_w
        image[wedge_y:wedge_y + 120, x0:x0 + step_w] = to_rgb(np.full(GRID.shape, r))

    # A continuous grey ramp, reflectance 0 to 1 linear in position.
    ramp_y = wedge_y + 140
    ramp = np.linspace(0.0, 1.0, width - 2 * margin)
    for j, r in enumerate(ramp):
        image[ramp_y:height - margin, margin + j] = to_rgb(np.full(GRID.shape, r))

    write_png16(out, encode_davinci_intermediate(image))
    print(f"wrote {out} ({width}x{height})")


if __name__ == "__main__":
    main()
