#!/usr/bin/env python3
"""Writes a photograph-like 16-bit RGB PNG for the benchmarks from a real raw picture:
the raw's linear develop (a float TIFF as `tintaver --raw-to-tiff` writes it) enlarged
to the given size, balanced, given fine detail and sensor-like noise, and encoded in DaVinci
Wide Gamut as DaVinci Intermediate codes, the still space a PNG is read in by default,
so that the program reads back the raw's own colours. Its rows are filtered
as a photograph's usually are (Paeth), so that its decode costs what a real one does;
at 24 megapixels it is well over 100 MB.

Usage: make_photo.py <developed.tif> <out.png> [width height]   (6000 x 4000 by default)
"""
import struct
import sys
import zlib
from pathlib import Path

import numpy as np


def read_float_tiff(path):
    """The samples of an uncompressed little-endian float RGB TIFF in one contiguous run."""
    data = Path(path).read_bytes()
    if data[:4] != b"II*\x00":
        sys.exit(f"{path}: not a little-endian TIFF")
    ifd = struct.unpack_from("<I", data, 4)[0]
    tags = {}
    for k in range(struct.unpack_from("<H", data, ifd)[0]):
        tag, kind, count, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * k)
        if kind == 3 and count == 1:
            value &= 0xFFFF
        tags[tag] = (kind, count, value)
    width, height = tags[256][2], tags[257][2]
    if tags.get(259, (0, 0, 1))[2] != 1 or tags.get(339, (0, 0, 0))[2] == 0:
        sys.exit(f"{path}: not an uncompressed float TIFF")
    kind, count, value = tags[273]
    first = value if count == 1 else struct.unpack_from("<I", data, value)[0]
    samples = np.frombuffer(data, "<f4", width * height * 3, first)
    return samples.reshape(height, width, 3)


def enlarge(picture, width, height, rows):
    """Rows [rows.start, rows.stop) of the picture enlarged bilinearly to width x height."""
    h, w, _ = picture.shape
    ys = (np.arange(rows.start, rows.stop, dtype=np.float32) + 0.5) * (h / height) - 0.5
    xs = (np.arange(width, dtype=np.float32) + 0.5) * (w / width) - 0.5
    y0 = np.clip(np.floor(ys).astype(np.int64), 0, h - 2)
    x0 = np.clip(np.floor(xs).astype(np.int64), 0, w - 2)
    fy = np.clip(ys - y0, 0.0, 1.0)[:, None, None]
    fx = np.clip(xs - x0, 0.0, 1.0)[None, :, None]
    top = picture[y0][:, x0] * (1 - fx) + picture[y0][:, x0 + 1] * fx
    bottom = picture[y0 + 1][:, x0] * (1 - fx) + picture[y0 + 1][:, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def primaries_to_xyz(red, green, blue, white):
    """The RGB to XYZ matrix of three primaries and a white, as chromaticities (x, y)."""
    p = np.array([[c[0] / c[1], 1.0, (1.0 - c[0] - c[1]) / c[1]] for c in (red, green, blue)]).T
    w = np.array([white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]])
    return p * np.linalg.solve(p, w)[None, :]


D65 = (0.3127, 0.329)
# The program's own matrices: linear Rec.709 to its working space (linear ProPhoto RGB)
# and a still's gamut to linear Rec.709 through XYZ; a DaVinci Intermediate code is
# read 1.0222222 times its published linear value.
PROPHOTO_FROM_REC709 = np.array([[0.529317, 0.330092, 0.140588],
                                 [0.098368, 0.873465, 0.028169],
                                 [0.016879, 0.117663, 0.865457]])
REC709_TO_XYZ = primaries_to_xyz((0.64, 0.33), (0.3, 0.6), (0.15, 0.06), D65)
DWG_TO_XYZ = primaries_to_xyz((0.8, 0.313), (0.1682, 0.9877), (0.079, -0.1155), D65)
PIPELINE_FROM_DWG = PROPHOTO_FROM_REC709 @ np.linalg.inv(REC709_TO_XYZ) @ DWG_TO_XYZ
DWG_FROM_PIPELINE = (np.linalg.inv(PIPELINE_FROM_DWG) / 1.0222222).astype(np.float32)


def davinci_intermediate(x):
    x = np.maximum(x, 0.0)
    return np.where(x <= 0.00262409, x * 10.44426855, (np.log2(x + 0.0075) + 7.0) * 0.07329248)


def paeth_filtered(raw, above, bpp):
    """Paeth-filtered rows (filter byte first) of the raw rows, `above` the row before them."""
    up = np.concatenate([above[None, :], raw[:-1]], axis=0).astype(np.int16)
    cur = raw.astype(np.int16)
    left = np.zeros_like(cur)
    left[:, bpp:] = cur[:, :-bpp]
    corner = np.zeros_like(cur)
    corner[:, bpp:] = up[:, :-bpp]
    p = left + up - corner
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - corner)
    predictor = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, corner))
    out = np.empty((raw.shape[0], raw.shape[1] + 1), np.uint8)
    out[:, 0] = 4
    out[:, 1:] = (cur - predictor).astype(np.uint8)
    return out


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) == 5 else (6000, 4000)
    source = read_float_tiff(sys.argv[1]).astype(np.float32)
    # Balanced as a camera balances the stills it writes (the raw's scene is lit by
    # tungsten, which its own develop leaves warm): each channel's median made the
    # green one's. Exposed so that the picture's middle grey sits at 0.18.
    # Held at the lowest channel's clip level once balanced, as a camera holds the
    # highlights it writes, so that a blown light stays white.
    medians = np.maximum(np.median(source.reshape(-1, 3), axis=0), 1e-6)
    gains = (medians[1] / medians).astype(np.float32)
    clip = float(np.min(source.reshape(-1, 3).max(axis=0) * gains))
    source = np.minimum(source * gains, np.float32(clip))
    source = source * np.float32(0.18 / max(float(np.median(source)), 1e-6))
    rng = np.random.default_rng(11)
    compressor = zlib.compressobj(6)
    body = []
    above = np.zeros(width * 6, np.uint8)
    strip = 256
    for start in range(0, height, strip):
        rows = range(start, min(start + strip, height))
        linear = enlarge(source, width, height, rows)
        # Fine detail the enlargement lacks, and noise that grows with the signal.
        linear *= 1.0 + rng.normal(0.0, 0.04, linear.shape[:2] + (1,)).astype(np.float32)
        linear += rng.normal(0.0, 1.0, linear.shape).astype(np.float32) * (0.002 + 0.02 * np.sqrt(np.maximum(linear, 0)))
        # The working space's values in DaVinci Wide Gamut, read back as they are.
        linear = linear @ DWG_FROM_PIPELINE.T
        codes = (np.clip(davinci_intermediate(linear), 0.0, 1.0) * 65535.0 + 0.5).astype(">u2")
        raw = codes.view(np.uint8).reshape(len(rows), width * 6)
        body.append(compressor.compress(paeth_filtered(raw, above, 6).tobytes()))
        above = raw[-1].copy()
    body.append(compressor.flush())
    idat = b"".join(body)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(sys.argv[2], "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)))
        # The picture's data in chunks of 1 MiB, as writers usually split it.
        for k in range(0, len(idat), 1 << 20):
            out.write(chunk(b"IDAT", idat[k:k + (1 << 20)]))
        out.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
