#!/usr/bin/python3
"""Generates the spectral upsampling table "irradiance_xy_tc.npy".

The table holds, for every cell (i, j) of a 192 x 192 grid over triangular
chromaticity coordinates (u = i / 191, v = j / 191, x = 1 - sqrt(u), y = v sqrt(u)),
one irradiance spectrum on the 81-sample grid (380 nm to 780 nm in 5 nm steps)
whose CIE 1931 chromaticity is the cell's.

Method
------
Each spectrum is the exponential of a quadratic in wavelength,

    s(t) = k * exp(a t^2 + b t),   t = w((lambda - 580 nm) / 200 nm),

where w(r) = r - max(r - 0.5, 0)^2 flattens the wavelength axis smoothly from
680 nm so that it stops rising at 780 nm (t in [-1, 0.75]): beyond 700 nm the
chromaticity of light no longer changes, and without the flattening a deep red
would pile its energy up at 780 nm, where the colour matching functions vanish.
It is a smooth, strictly non-negative model with two shape parameters: a < 0 gives a
bump (greens, yellows, saturated primaries as the bump narrows), a > 0 a dip in the
middle (purples), b tilts the spectrum toward blue or red, and a = b = 0 is the flat
spectrum of the equal-energy white. The chromaticity depends on (a, b) only; k
scales the spectrum so that its plain CIE 1931 sum X + Y + Z is exactly 21.

The target of a cell is its chromaticity when it lies inside the spectral locus
(the polygon of the 5 nm colour matching function chromaticities from 380 nm to
780 nm closed by the line of purples), and otherwise the nearest point of that
polygon. (a, b) are found per cell by damped Gauss-Newton (Levenberg-Marquardt)
iterations on the chromaticity error, all cells at once, with |a| <= 1500 (a
bump no narrower than about 3.7 nm standard deviation), |b| <= 2|a| + 60 and a spectrum
whose X + Y + Z is at least 0.0004 of its peak value (so that, scaled, it stays
well inside the range of half floats). Colours
closer to the locus than such a spectrum can reach get the nearest reachable
colour, which lies inside the locus; every cell thus holds a smooth, bounded,
non-negative spectrum, and neighbouring cells hold neighbouring spectra.

The colour matching functions are the CIE 1931 2 degree observer at 5 nm read from
Debian's colord-data package, rounded to six decimals as in the CIE's published
5 nm table, exactly as the program's own constant table holds them.

Output: a NumPy format 1.0 file of 192 x 192 x 81 little-endian half floats in C
order, written with the header {'descr': '<f2', 'fortran_order': False,
'shape': (192, 192, 81), } padded to 128 bytes.

Usage: generate.py [output path]   (default: assets/spectral/irradiance_xy_tc.npy)
"""

import os
import sys

import numpy as np

CMF_FILE = "/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf"
N = 192
SAMPLES = 81
TARGET_SUM = 21.0
A_MAX = 1500.0
ITERATIONS = 300
# The smallest X + Y + Z of a spectrum whose peak is 1: spectra concentrated where
# the colour matching functions nearly vanish (beyond 740 nm) would need values
# beyond the range of half floats to reach the target brightness.
MIN_SPREAD = 4e-4


def read_cmfs(path):
    """The 81 x 3 colour matching functions from 380 nm to 780 nm, six decimals."""
    text = open(path).read()
    start = float(text.split("SPECTRAL_START_NM")[1].split()[0])
    body = text.split("BEGIN_DATA\n")[1].split("END_DATA")[0]
    rows = np.array([[float(v) for v in line.split()] for line in body.strip().split("\n")])
    first = int(round((380.0 - start) / 5.0))
    return np.round(rows[:, first:first + SAMPLES].T, 6)


def locus_polygon(cmfs):
    s = cmfs.sum(axis=1)
    keep = s > 0
    return np.stack([cmfs[keep, 0] / s[keep], cmfs[keep, 1] / s[keep]], axis=1)


def inside_polygon(points, poly):
    """Even-odd test of every point against the closed polygon."""
    x, y = points[:, 0], points[:, 1]
    inside = np.zeros(len(points), dtype=bool)
    for k in range(len(poly)):
        x0, y0 = poly[k]
        x1, y1 = poly[(k + 1) % len(poly)]
        crosses = (y0 > y) != (y1 > y)
        with np.errstate(divide="ignore", invalid="ignore"):
            xc = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
        inside ^= crosses & (x < xc)
    return inside


def nearest_on_polygon(points, poly):
    best = np.full(len(points), np.inf)
    nearest = points.copy()
    for k in range(len(poly)):
        p0 = poly[k]
        p1 = poly[(k + 1) % len(poly)]
        d = p1 - p0
        length2 = float(d @ d)
        if length2 == 0.0:
            continue
        t = np.clip(((points - p0) @ d) / length2, 0.0, 1.0)
        q = p0 + t[:, None] * d
        dist = ((points - q) ** 2).sum(axis=1)
        closer = dist < best
        best[closer] = dist[closer]
        nearest[closer] = q[closer]
    return nearest


def cell_targets(poly):
    i, j = np.meshgrid(np.arange(N), np.arange(N), indexing="ij")
    u = i.reshape(-1) / (N - 1)
    v = j.reshape(-1) / (N - 1)
    e = np.sqrt(u)
    points = np.stack([1.0 - e, v * e], axis=1)
    inside = inside_polygon(points, poly)
    targets = points.copy()
    targets[~inside] = nearest_on_polygon(points[~inside], poly)
    return targets


def warped_wavelength(nm):
    """(nm - 580) / 200, flattened smoothly from 680 nm so that it stops rising at 780 nm."""
    t = (nm - 580.0) / 200.0
    over = np.maximum(t - 0.5, 0.0)
    return t - over ** 2


def spectra(params, t):
    z = params[:, 0:1] * t[None, :] ** 2 + params[:, 1:2] * t[None, :]
    return np.exp(z - z.max(axis=1, keepdims=True))


def chromaticity_and_jacobian(params, t, cmfs):
    s = spectra(params, t)
    xyz = s @ cmfs
    total = xyz.sum(axis=1)
    peak = s.max(axis=1)
    chroma = xyz[:, :2] / total[:, None]
    jac = np.empty((len(params), 2, 2))
    for p, basis in enumerate((t ** 2, t)):
        dxyz = (s * basis[None, :]) @ cmfs
        dtotal = dxyz.sum(axis=1)
        jac[:, :, p] = (dxyz[:, :2] * total[:, None] - xyz[:, :2] * dtotal[:, None]) / (total ** 2)[:, None]
    return chroma, jac, total / peak


def clamp_params(params):
    params[:, 0] = np.clip(params[:, 0], -A_MAX, A_MAX)
    limit = 2.0 * np.abs(params[:, 0]) + 60.0
    params[:, 1] = np.clip(params[:, 1], -limit, limit)
    return params


def fit(targets, t, cmfs):
    params = np.zeros((len(targets), 2))
    damping = np.full(len(targets), 1e-6)
    chroma, jac, _ = chromaticity_and_jacobian(params, t, cmfs)
    err = ((chroma - targets) ** 2).sum(axis=1)
    for _ in range(ITERATIONS):
        r = targets - chroma
        jt = np.transpose(jac, (0, 2, 1))
        jtj = jt @ jac
        scale = np.maximum(np.trace(jtj, axis1=1, axis2=2) / 2.0, 1e-30)
        jtj = jtj + (damping * scale)[:, None, None] * np.eye(2)[None]
        step = np.linalg.solve(jtj, (jt @ r[:, :, None]))[:, :, 0]
        trial = clamp_params(params + step)
        trial_chroma, trial_jac, spread = chromaticity_and_jacobian(trial, t, cmfs)
        trial_err = ((trial_chroma - targets) ** 2).sum(axis=1)
        better = (trial_err < err) & (spread >= MIN_SPREAD)
        params[better] = trial[better]
        chroma[better] = trial_chroma[better]
        jac[better] = trial_jac[better]
        err[better] = trial_err[better]
        damping = np.where(better, np.maximum(damping * 0.3, 1e-9), np.minimum(damping * 4.0, 1e9))
    return params, np.sqrt(err)


def npy_bytes(table):
    header = "{'descr': '<f2', 'fortran_order': False, 'shape': (%d, %d, %d), }" % table.shape
    header = header + " " * (127 - 10 - len(header)) + "\n"
    assert len(header) + 10 == 128
    preamble = b"\x93NUMPY\x01\x00" + len(header).to_bytes(2, "little")
    return preamble + header.encode("latin1") + table.astype("<f2").tobytes(order="C")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "assets", "spectral", "irradiance_xy_tc.npy")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    cmfs = read_cmfs(CMF_FILE)
    t = warped_wavelength(380.0 + 5.0 * np.arange(SAMPLES))
    targets = cell_targets(locus_polygon(cmfs))
    params, residual = fit(targets, t, cmfs)
    s = spectra(params, t)
    s *= TARGET_SUM / (s @ cmfs).sum(axis=1)[:, None]
    table = s.reshape(N, N, SAMPLES)
    with open(out, "wb") as f:
        f.write(npy_bytes(table))
    print("wrote %s: max residual %.2e, median %.2e, largest value %.1f"
          % (out, residual.max(), np.median(residual), table.max()))


if __name__ == "__main__":
    main()
