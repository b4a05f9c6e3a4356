#!/usr/bin/python3
"""Renders the sample picture: a test chart lit by CIE D65.

The chart holds the fifteen CIE test-colour samples, a neutral step wedge of
eleven patches (reflectance from 3 % to 90 %, equal steps in log reflectance)
and a continuous grey ramp, on a mid-grey surround. Every patch is rendered
spectrally: reflectance x D65 integrated against the CIE 1931 2-degree
observer, normalised so that a perfect white has Y = 1, converted to linear
sRGB (IEC 61966-2-1 matrix) and encoded with the sRGB transfer curve into a
16-bit PNG. The spectral data are read from Debian's colord-data package.

usage: make_sample.py [output.png]
"""
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

COLORD = Path("/usr/share/colord")
GRID = np.arange(380, 781, 5, dtype=np.float64)

# XYZ (D65) to linear sRGB, IEC 61966-2-1.
XYZ_TO_SRGB = np.array([[3.2404542, -1.5371385, -0.4985314],
                        [-0.9692660, 1.8760108, 0.0415560],
                        [0.0556434, -0.2040259, 1.0572252]])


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


def encode_srgb(linear):
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1 / 2.4) - 0.055)


def write_png16(path, rgb):
    height, width, _ = rgb.shape
    data = np.round(np.clip(rgb, 0, 1) * 65535).astype(">u2")
    raw = b"".join(b"\x00" + data[y].tobytes() for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0))
    png += chunk(b"sRGB", b"\x00")
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "samples" / "chart.png")
    cmf, d65 = load_cmf(), load_d65()
    white_y = float((d65 * cmf[:, 1]).sum())

    def to_rgb(reflectance):
        xyz = (reflectance * d65) @ cmf / white_y
        return XYZ_TO_SRGB @ xyz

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

    write_png16(out, encode_srgb(image))
    print(f"wrote {out} ({width}x{height})")


if __name__ == "__main__":
    main()
