#!/usr/bin/python3
"""Deterministic synthesiser of the profile generator's source data.

Writes, below data/source, a manifest and two-column CSV curves for each of the 28
built-in stocks plus the status A and status M densitometer responsivities. The data
are parametric approximations made for this project, not measurements: each stock is
a small forward model (sensitivity lobes, dye spectra, characteristic curves) whose
parameters give it the character its datasheet suggests. Readings are formed from the
same dyes and densitometer that the generator unmixes them with, so the chain is
consistent. The slide films' and cine negatives' layers are balanced with the CIE
illuminants and the CIE 1931 observer of Debian's colord-data package, the program's
own tungsten light (src/spectral/cie_tables.hpp) and its spectral upsampling table
(assets/spectral). Run:
tools/synthesise_sources/synthesise_sources.py [output folder].
"""

import math
import os
import shutil
import sys

import numpy as np

WAVELENGTHS = np.arange(380.0, 781.0, 5.0)

COLORD = "/usr/share/colord"
SPECTRAL_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "spectral",
                              "irradiance_xy_tc.npy")

# Densitometer responsivities as smooth bands: (peak nm, width nm) for red, green, blue.
# Status M reads colour negatives (broad, red peak far out); status A reads prints and
# transparencies (narrow bands near the dye peaks).
DENSITOMETERS = {
    "status_M": [(650.0, 16.0), (535.0, 17.0), (445.0, 15.0)],
    "status_A": [(640.0, 12.0), (540.0, 11.0), (440.0, 12.0)],
}

# Gaussian bands that the negative dye model subtracts from the measured dyes and
# carries into the orange mask: (amplitude, width nm, centre nm), bands 0..4; bands
# 0 and 1 belong to cyan, 2 and 3 to magenta, 4 to yellow.
MASK_BANDS = [(0.13, 22.0, 436.0), (0.08, 24.0, 565.0), (0.12, 20.0, 478.0),
              (0.03, 38.0, 700.0), (0.08, 20.0, 512.0)]

# One row per stock. Kinds: "negative", "positive" (slide film), "paper" (print papers
# and print films). Fields:
#   speed     log10 peak sensitivity of the green layer (faster stocks higher)
#   sens      peak wavelengths (nm) of the red, green and blue lobes
#   gamma     straight-line slope of the red, green and blue readings
#   dmax      density range of the straight line plus shoulder (reading units)
#   balance   log-exposure offsets of the red and blue layers against green
#   sat       purity of the dyes: 1 = typical, higher = fewer secondary absorptions
#   dyes      peak wavelengths (nm) of the cyan, magenta and yellow dyes
#   toe       softness of the toe (decades)
#   lobes     papers only, optional: the (short-wave, long-wave) widths in nm of the red,
#             green and blue sensitivity lobes, when they differ from the usual ones
#   layer_speed  papers only, optional: log offsets of the red, green and blue layers'
#             peak sensitivities from the usual ones
#   base      papers only, optional: density of the paper base (default 0.08)
#   dmax_balance  papers only, optional: factors on the density range of the cyan, magenta
#             and yellow layers, so that the paper's maximum density prints a neutral black
#             under its own dyes' secondary absorptions (default 1 each)
#   toe_balance  optional: factors on the toe of the cyan, magenta and yellow layers; on a
#             paper so that the print's highlights stay neutral (default 1 each), on a
#             negative so that the print's shadows do (default 0.7, 1, 1; see dye_amounts)
# The papers' dyes are purer than the negatives' (sat 1.5 to 1.9): the print's dyes
# then add little unwanted density to each other, so a colour keeps its hue from the
# highlights into the shadows instead of turning towards the print's dye mixture; and
# their toe is long enough (about 0.06 decades) that a light colour does not lose its
# weakest dye before the others, which turned light warm and blue tones aside. Portra
# Endura, the paper the still negatives are balanced on, keeps typical dyes and a short
# toe: with purer dyes the pushed Portra 800 no longer printed a neutral grey scale.
STOCKS = {
    # The cine negatives' toes are their own (toe_balance): once their layers are balanced
    # under their own light (balanced_peaks), the still negatives' short red toe left the
    # print films' shadows between L* 12 and 40 green (a* -4 to -5, C* up to 5.7); red and
    # blue toes longer than the green one put the magenta back, and green and blue slopes
    # near the red one keep the grey from turning between the shadows and the highlights.
    # Fine-grain daylight cine negative: low contrast, very long latitude, neutral.
    "kodak_vision3_50d": dict(kind="negative", name="Kodak Vision3 50D", use="cine", ah="strong",
        speed=1.2, sens=(645, 548, 448), gamma=(0.56, 0.554, 0.578), dmax=2.4, balance=(0.02, -0.03),
        sat=1.05, dyes=(690, 552, 452), toe=0.32, toe_balance=(1.47, 0.83, 1.13),
        target="kodak_2383", ref="D55", lsdom=0.2),
    # Daylight cine negative of medium speed: same curve family, slightly more toe.
    "kodak_vision3_250d": dict(kind="negative", name="Kodak Vision3 250D", use="cine", ah="strong",
        speed=1.9, sens=(647, 549, 447), gamma=(0.55, 0.537, 0.565), dmax=2.3, balance=(0.03, -0.02),
        sat=1.0, dyes=(690, 552, 452), toe=0.36, toe_balance=(1.37, 0.78, 1.12),
        target="kodak_2383", ref="D55", lsdom=0.2),
    # Tungsten-balanced cine negative: blue layer fast, red slowed for 3200 K light.
    "kodak_vision3_200t": dict(kind="negative", name="Kodak Vision3 200T", use="cine", ah="strong",
        speed=1.8, sens=(640, 546, 445), gamma=(0.56, 0.566, 0.565), dmax=2.3, balance=(-0.02, 0.04),
        sat=1.0, dyes=(690, 552, 452), toe=0.35, toe_balance=(1.44, 0.81, 1.04),
        target="kodak_2383", ref="T", lsdom=0.2),
    # Fast tungsten cine negative: lowest contrast of the family, softer toe. Its green toe
    # 0.76 of its own keeps its print's black neutral (a* +2.0 at -3 EV with 0.65) on the
    # print films' longer magenta toe.
    "kodak_vision3_500t": dict(kind="negative", name="Kodak Vision3 500T", use="cine", ah="strong",
        speed=2.2, sens=(642, 547, 446), gamma=(0.54, 0.531, 0.552), dmax=2.2, balance=(-0.03, 0.05),
        sat=0.97, dyes=(690, 552, 452), toe=0.40, toe_balance=(1.42, 0.76, 1.03),
        target="kodak_2383", ref="T", lsdom=0.2),
    # Daylight cine negative with a classic, slightly warmer and more saturated rendering.
    # Its red slope a little below its blue one keeps the print's highlights from turning
    # orange on 2383's longer yellow toe (grey C* 2.06 with a red slope of 0.6).
    "kodak_verita_200d": dict(kind="negative", name="Kodak Verita 200D", use="cine", ah="strong",
        speed=1.8, sens=(648, 550, 447), gamma=(0.592, 0.583, 0.625), dmax=2.3, balance=(0.05, -0.04),
        sat=1.1, dyes=(688, 550, 450), toe=0.33, toe_balance=(1.41, 0.78, 1.13),
        target="kodak_2383", ref="D55", lsdom=0.2),
    # Slow portrait negative: low contrast, gentle saturation, smooth skin tones.
    "kodak_portra_160": dict(kind="negative", name="Kodak Portra 160", use="still", ah="strong",
        speed=1.5, sens=(645, 548, 446), gamma=(0.58, 0.60, 0.62), dmax=2.2, balance=(0.02, -0.02),
        sat=0.95, dyes=(688, 552, 452), toe=0.34, target="kodak_portra_endura", ref="D55", lsdom=0.2),
    # Fast portrait negative: very wide latitude, neutral to slightly warm.
    "kodak_portra_400": dict(kind="negative", name="Kodak Portra 400", use="still", ah="strong",
        speed=1.9, sens=(646, 549, 447), gamma=(0.57, 0.59, 0.61), dmax=2.3, balance=(0.03, -0.03),
        sat=0.97, dyes=(688, 552, 452), toe=0.36, target="kodak_portra_endura", ref="D55", lsdom=0.2),
    # High-speed portrait negative: a touch more contrast and warmth than 400.
    "kodak_portra_800": dict(kind="negative", name="Kodak Portra 800", use="still", ah="strong",
        speed=2.2, sens=(646, 549, 447), gamma=(0.60, 0.62, 0.63), dmax=2.2, balance=(0.04, -0.03),
        sat=1.0, dyes=(688, 552, 452), toe=0.38, target="kodak_portra_endura", ref="D55", lsdom=0.2),
    # Portra 800 pushed one stop: same emulsion, higher contrast and a shorter toe.
    "kodak_portra_800_push1": dict(kind="negative", name="Kodak Portra 800 (Push 1)", use="still",
        ah="strong", speed=2.2, sens=(646, 549, 447), gamma=(0.68, 0.70, 0.72), dmax=2.3,
        balance=(0.05, -0.04), sat=1.02, dyes=(688, 552, 452), toe=0.33,
        target="kodak_portra_endura", ref="D55", lsdom=0.2, sens_donor="kodak_portra_800"),
    # Portra 800 pushed two stops: contrast up again, shadows compressed.
    "kodak_portra_800_push2": dict(kind="negative", name="Kodak Portra 800 (Push 2)", use="still",
        ah="strong", speed=2.2, sens=(646, 549, 447), gamma=(0.77, 0.79, 0.81), dmax=2.4,
        balance=(0.06, -0.05), sat=1.04, dyes=(688, 552, 452), toe=0.30,
        target="kodak_portra_endura", ref="D55", lsdom=0.2, sens_donor="kodak_portra_800"),
    # Fine-grain landscape negative: highest contrast and saturation of the still negatives.
    "kodak_ektar_100": dict(kind="negative", name="Kodak Ektar 100", use="still", ah="strong",
        speed=1.4, sens=(648, 548, 445), gamma=(0.68, 0.70, 0.72), dmax=2.4, balance=(0.0, -0.01),
        sat=1.2, dyes=(690, 550, 450), toe=0.30, target="kodak_portra_endura", ref="D55", lsdom=0.2),
    # Consumer negative: warm balance, punchy mid-tones, shorter latitude.
    "kodak_gold_200": dict(kind="negative", name="Kodak Gold 200", use="still", ah="weak",
        speed=1.7, sens=(650, 550, 447), gamma=(0.66, 0.66, 0.64), dmax=2.1, balance=(0.07, -0.06),
        sat=1.1, dyes=(686, 550, 452), toe=0.34, target="kodak_portra_endura", ref="D55", lsdom=0.2),
    # Fast consumer negative: warm, saturated, a little grainier in the toe.
    "kodak_ultramax_400": dict(kind="negative", name="Kodak Ultramax 400", use="still", ah="weak",
        speed=2.0, sens=(649, 550, 447), gamma=(0.66, 0.67, 0.66), dmax=2.1, balance=(0.06, -0.05),
        sat=1.12, dyes=(686, 550, 452), toe=0.38, target="kodak_portra_endura", ref="D55", lsdom=0.2),
    # Consumer negative: cool-green balance, bright greens.
    "fujifilm_c200": dict(kind="negative", name="Fujifilm C200", use="still", ah="weak",
        speed=1.7, sens=(642, 545, 448), gamma=(0.64, 0.67, 0.64), dmax=2.1, balance=(-0.03, 0.02),
        sat=1.08, dyes=(684, 548, 450), toe=0.35, target="fujifilm_crystal_archive_typeii",
        ref="D55", lsdom=1.0),
    # Professional negative with a fourth-layer look: soft, cool, pastel rendering.
    "fujifilm_pro_400h": dict(kind="negative", name="Fujifilm Pro 400H", use="still", ah="strong",
        speed=2.0, sens=(640, 544, 450), gamma=(0.57, 0.60, 0.60), dmax=2.2, balance=(-0.04, 0.03),
        sat=0.92, dyes=(684, 548, 450), toe=0.37, target="fujifilm_crystal_archive_typeii",
        ref="D55", lsdom=1.0),
    # Fast consumer negative: cool, green-leaning, moderate contrast.
    "fujifilm_xtra_400": dict(kind="negative", name="Fujifilm X-Tra 400", use="still", ah="weak",
        speed=2.0, sens=(641, 545, 449), gamma=(0.63, 0.66, 0.63), dmax=2.1, balance=(-0.03, 0.03),
        sat=1.05, dyes=(684, 548, 450), toe=0.38, target="fujifilm_crystal_archive_typeii",
        ref="D55", lsdom=1.0),
    # A slide film is looked at itself, not printed: its `balance` and unequal `gamma`
    # tint its grey scale directly, so the slide films keep no balance offsets and their
    # slopes within 0.05 of each other; their layers and dye amounts are balanced for a
    # neutral grey (balanced_peaks, dye_amounts).
    # Highly saturated slide film: steep slope, deep blacks, strong greens and reds.
    "fujifilm_velvia_100": dict(kind="positive", name="Fujifilm Velvia 100", use="still", ah="strong",
        speed=1.4, sens=(648, 546, 448), gamma=(2.0, 2.05, 2.0), dmax=3.6, balance=(0.0, 0.0),
        sat=1.3, dyes=(655, 545, 445), toe=0.16, target=None, ref="D55", lsdom=0.2),
    # Neutral professional slide film: natural saturation, clean highlights.
    "fujifilm_provia_100f": dict(kind="positive", name="Fujifilm Provia 100F", use="still",
        ah="strong", speed=1.4, sens=(646, 546, 447), gamma=(1.75, 1.8, 1.78), dmax=3.5,
        balance=(0.0, 0.0), sat=1.1, dyes=(655, 545, 445), toe=0.19, target=None, ref="D55",
        lsdom=0.2),
    # Modern slide film: clean, slightly cool, moderate saturation.
    "kodak_ektachrome_100": dict(kind="positive", name="Kodak Ektachrome 100", use="still",
        ah="strong", speed=1.4, sens=(644, 547, 449), gamma=(1.7, 1.75, 1.78), dmax=3.4,
        balance=(0.0, 0.0), sat=1.08, dyes=(652, 548, 443), toe=0.2, target=None, ref="D55",
        lsdom=0.2),
    # Non-substantive slide film: warm reds, deep contrast, distinct dye set.
    "kodak_kodachrome_64": dict(kind="positive", name="Kodak Kodachrome 64", use="still", ah="weak",
        speed=1.2, sens=(650, 550, 445), gamma=(1.85, 1.85, 1.85), dmax=3.7, balance=(0.0, 0.0),
        sat=1.15, dyes=(660, 540, 440), toe=0.17, target=None, ref="D55", lsdom=0.2),
    # Premium portrait paper: moderate contrast, natural colour. Its short toe is what turns
    # Portra 400's light colours with the exposure: at +1.5 EV they print near the base
    # (L* 96, C* 3) and lose their weakest dye first. The toe of the other papers (0.075
    # decades on a base of 0.04, magenta and yellow toes 1.25 and 1.2 times the cyan's,
    # magenta and yellow ranges 0.83 and 0.87) keeps them (drift with the couplers off
    # 35.4 -> 10.4 degrees, light colours 18.2 -> 5.4), but the still negatives are
    # corrected on this paper, and so corrected they print worse on their own papers
    # (Gold 200 on Supra Endura: grey C* 2.4 with the couplers on; Ektar 100 on Ultra
    # Endura: drift 48.9 -> 52.4).
    "kodak_portra_endura": dict(kind="paper", name="Kodak Professional Portra Endura", use="still",
        ah="strong", speed=0.2, sens=(690, 545, 470), gamma=(3.19, 3.2, 3.12), dmax=2.6,
        balance=(0.0, 0.0), sat=1.0, dyes=(665, 545, 445), toe=0.042, view="D50", ref="TH-KG3",
        dmax_balance=(1.0, 0.85, 0.9), toe_balance=(1.0, 1.25, 1.35), lsdom=1.0),
    # Saturated professional paper: more contrast and purity than Portra Endura.
    # Its red layer sits further out and narrower, its blue one a little longer, so that
    # the flanks of the negative's dyes reach fewer layers at once; its green and blue
    # layers are a little slower, which leaves the enlarger head room to balance a
    # tungsten-lit scene. Its cyan dye sits a little shorter, its yellow one a little longer
    # and its dyes are purer, with a somewhat longer toe: a light orange and a light blue
    # keep more of their hue; its thinner base keeps a diffuse white as light as with the
    # shorter toe. Its layers' toes are longer still in magenta and yellow (1.25 and 1.2
    # times the cyan's, which is 1.1 times the paper's own): a light colour printed near
    # the base is then not left with its strongest dye alone, and light skin and light
    # blue keep their hue; longer than that, the white of a scene prints below L* 90.
    # Its toe (0.08 decades) is as long as that white allows with a base of 0.02: a
    # colour's three dyes then fade into the base together as the exposure rises, where
    # a shorter toe left its weakest dye to run out first and turned it with the exposure.
    # Longer toes keep more hue still (0.1 decades: drift 10.7 degrees with the couplers
    # off) but print the white below L* 90 however thin the base.
    "kodak_supra_endura": dict(kind="paper", name="Kodak Professional Supra Endura", use="still",
        ah="strong", speed=0.2, sens=(699, 546, 476), gamma=(3.41, 3.465, 3.41), dmax=2.65,
        balance=(0.0, 0.0), sat=1.9, dyes=(658, 546, 449), toe=0.08, view="D50", ref="TH-KG3",
        lsdom=1.0, lobes=((8.0, 11.0), (29.0, 23.0), (25.0, 16.0)), layer_speed=(0.0, -0.2, -0.15),
        base=0.02, dmax_balance=(1.0, 0.92, 1.08), toe_balance=(1.1, 1.25, 1.2)),
    # Highest-saturation professional paper: vivid colour, deep blacks. Its toe is long
    # (0.075 decades) on a thin base (0.04), which keeps its white where the shorter toe
    # on the usual base had it: a colour's three dyes then fade into the base together as
    # the exposure rises instead of the weakest one running out first, which turned light
    # skin and light blues with the exposure. Its magenta and yellow toes stay longer than
    # the cyan's (1.25 and 1.18 times) for neutral highlights.
    "kodak_ultra_endura": dict(kind="paper", name="Kodak Professional Ultra Endura", use="still",
        ah="strong", speed=0.2, sens=(693, 546, 469), gamma=(3.63, 3.685, 3.63), dmax=2.7,
        balance=(0.0, 0.0), sat=1.75, dyes=(667, 545, 445), toe=0.075, view="D50", ref="TH-KG3",
        base=0.04, dmax_balance=(1.0, 0.93, 1.0), toe_balance=(1.0, 1.25, 1.18), lsdom=1.0),
    # Consumer/lab paper: bright, contrasty, slightly warm. Its toe long (0.085 decades) on
    # a thin base (0.02) that keeps its white (L* 90.2 for Ultramax 400's chart): a light
    # colour's dyes fade into the base together as the exposure rises instead of its
    # weakest one running out first. Its magenta toe is the longest (1.35 times the
    # paper's, cyan and yellow 1.2): light skin, a light yellow and a light green then
    # keep their magenta near the base instead of turning yellow or cyan as the exposure
    # rises (Ultramax 400, couplers off: drift over +-1.5 EV 19.8 -> 11.7 degrees, light
    # colours 16.6 -> 9.7). A magenta toe 1.4 times tints the highlights magenta (grey C*
    # 2.4), a yellow one 1.25 times turns the light warm colours yellow again (light 12.7),
    # and a toe of 0.095 decades prints the white below L* 90 (88.2).
    "kodak_ektacolor_edge": dict(kind="paper", name="Kodak Ektacolor Edge", use="still", ah="strong",
        speed=0.25, sens=(688, 547, 472), gamma=(3.52, 3.52, 3.41), dmax=2.55, balance=(0.0, 0.0),
        sat=1.5, dyes=(662, 546, 447), toe=0.085, view="D50", ref="TH-KG3", base=0.02,
        dmax_balance=(1.0, 0.96, 1.0), toe_balance=(1.2, 1.35, 1.2), lsdom=1.0),
    # Premium lab paper: neutral grey scale, rich blacks. Its toe is long (0.085 decades) on
    # a thin base (0.02) that keeps a diffuse white at L* 90: a light colour's three dyes
    # fade into the base together as the exposure rises instead of its weakest one running
    # out first (Portra 160, couplers off: drift over +-1.5 EV 15.0 -> 10.2 degrees, light
    # colours 12.7 -> 9.1; 0.09 decades: 9.6 and 8.0, but the chart's white at L* 89.6).
    # Its magenta toe, 1.24 times the cyan's, is shorter than with the shorter toe (1.3):
    # longer (1.25 at 0.09 decades), the highlights of the grey scale print magenta (C*
    # 2.08); shorter (1.22) the light colours turn again (10.0); a yellow toe shorter than
    # 1.15 prints the highlights blue.
    "kodak_endura_premier": dict(kind="paper", name="Kodak Professional Endura Premier",
        use="still", ah="strong", speed=0.22, sens=(691, 545, 470), gamma=(3.3, 3.355, 3.3),
        dmax=2.7, balance=(0.0, 0.0), sat=1.6, dyes=(666, 545, 445), toe=0.085, view="D50",
        ref="TH-KG3", base=0.02, dmax_balance=(1.0, 0.84, 0.96), toe_balance=(1.0, 1.24, 1.15), lsdom=1.0),
    # Fujifilm paper: cooler neutrals, clean greens, slightly lower Dmax. Its magenta and
    # yellow toes longer than its cyan's keep the grey scale's highlights neutral. Its toe
    # is long (0.08 decades) on a thin base (0.04), which keeps its white: a light colour's
    # three dyes then fade into the base together as the exposure rises, where the shorter
    # toe (0.07 on the usual base) left its magenta to run out first and turned a light
    # blue, a light green and light skin with the exposure (C200, couplers off: drift over
    # +-1.5 EV 18.7 -> 12.3 degrees). Longer still (0.09) the drift no longer falls (12.7);
    # a magenta toe 1.4 times the cyan's tints the highlights magenta (grey C* 3.1), equal
    # toes turn the light colours further (drift 37). Its magenta and yellow ranges a
    # little shorter keep the black neutral on the thinner base.
    "fujifilm_crystal_archive_typeii": dict(kind="paper", name="Fujifilm Crystal Archive Type II",
        use="still", ah="strong", speed=0.2, sens=(695, 543, 468), gamma=(3.245, 3.2, 3.245),
        dmax=2.55, balance=(0.0, 0.0), sat=1.5, dyes=(670, 543, 443), toe=0.08, view="D50",
        ref="TH-KG3", base=0.04, dmax_balance=(1.0, 0.86, 0.98), toe_balance=(1.0, 1.3, 1.2), lsdom=1.0),
    # Cine print film: Dmax about 4, steep slope, projected under a xenon-like lamp. The
    # print films' green and blue layers are steeper than the red one and their yellow
    # range shorter, with slightly longer magenta and yellow toes: with the cine negatives
    # balanced anew they print a grey scale within C* 2 from the black to the highlights.
    # Their toe is long (about 0.1 decades): a light colour's weakest dye (the cyan of a
    # light skin, the yellow of a light blue) then fades with the others as the exposure
    # rises instead of running out first, which turned light skin 26 degrees towards yellow
    # at the normal exposure and blues towards cyan above it; their thinner base gives back
    # part of the light that the longer toe takes from a diffuse white, and 2383's magenta
    # range a little shorter keeps its black neutral with that toe. Their magenta and
    # yellow toes are longer than the cyan one (1.2 and 1.18 times on 2383, 1.2 and 1.12
    # on 2393): a light warm colour printed near the base keeps its magenta against its
    # yellow as the exposure rises instead of turning yellow (light skin on 2383, couplers
    # off, 17.5 -> 13.7 degrees; the drift of Vision3 250D's colours over +-1.5 EV 13.8 ->
    # 10.4), and the tungsten negatives, printed lower on the yellow layer's curve, keep
    # a light cyan from turning with the exposure (drift 13.4 -> 13.1). A longer magenta
    # toe still tints the highlights magenta (grey C* 2.05 at 1.24); a yellow toe as long
    # as the magenta one made 2393's light colours turn further (14.4 -> 15.6).
    "kodak_2383": dict(kind="paper", name="Kodak Vision 2383", use="cine", ah="strong",
        speed=0.6, sens=(680, 545, 465), gamma=(2.97, 3.54, 3.27), dmax=4.0, balance=(0.0, 0.0),
        sat=1.6, dyes=(660, 548, 445), toe=0.11, view="K75P", ref="TH-KG3", base=0.05, dmax_balance=(1.0, 0.725, 0.73),
        toe_balance=(1.0, 1.2, 1.18), lsdom=1.0),
    # Premium cine print film: higher contrast and saturation than 2383.
    "kodak_2393": dict(kind="paper", name="Kodak Vision Premier 2393", use="cine", ah="strong",
        speed=0.6, sens=(682, 546, 465), gamma=(3.3, 3.89, 3.6), dmax=4.2, balance=(0.0, 0.0),
        sat=1.75, dyes=(662, 548, 445), toe=0.104, view="K75P", ref="TH-KG3", base=0.05, dmax_balance=(1.0, 0.74, 0.73),
        toe_balance=(1.0, 1.2, 1.12), lsdom=1.0),
}


def gauss(x, centre, width):
    return np.exp(-0.5 * ((x - centre) / width) ** 2)


def skewed_band(x, centre, left, right):
    """A band with different widths below and above its peak."""
    width = np.where(x < centre, left, right)
    return np.exp(-0.5 * ((x - centre) / width) ** 2)


def softplus(z):
    return np.logaddexp(0.0, z)


def characteristic(x, toe_at, slope, span, toe, shoulder):
    """Rising curve: zero below the toe, straight line of `slope`, shoulder after `span`."""
    top = toe_at + span / slope
    return slope * (toe * softplus((x - toe_at) / toe) - shoulder * softplus((x - top) / shoulder))


def responsivity(bands):
    return np.stack([gauss(WAVELENGTHS, c, w) for c, w in bands], axis=1)


def normalised_responsivity(bands):
    r = responsivity(bands)
    return r / r.sum(axis=0)


def dye_spectra(p):
    """Cyan, magenta, yellow spectral densities, peak 1, with secondary absorptions."""
    impurity = 1.0 / p["sat"]
    c_pk, m_pk, y_pk = p["dyes"]
    lam = WAVELENGTHS
    cyan = skewed_band(lam, c_pk, 55.0, 38.0) + 0.10 * impurity * gauss(lam, 440.0, 35.0)
    magenta = (skewed_band(lam, m_pk, 32.0, 30.0) + 0.14 * impurity * gauss(lam, 430.0, 28.0)
               + 0.05 * impurity * gauss(lam, 640.0, 40.0))
    yellow = skewed_band(lam, y_pk, 28.0, 26.0) + 0.06 * impurity * gauss(lam, 520.0, 30.0)
    dyes = np.stack([cyan, magenta, yellow], axis=1)
    return dyes / dyes.max(axis=0)


def crosstalk(resp, dyes):
    """Density each normalised densitometer channel reads through each dye at unit amount."""
    return np.array([[-math.log10(np.sum(resp[:, i] * 10.0 ** (-dyes[:, j])) / np.sum(resp[:, i]))
                      for j in range(3)] for i in range(3)])


def status_reading(resp, density):
    return np.array([-math.log10(np.sum(resp[:, i] * 10.0 ** (-density)) / np.sum(resp[:, i]))
                     for i in range(3)])


def mask_bands():
    return [a * gauss(WAVELENGTHS, c, w) for a, w, c in MASK_BANDS]


def negative_base(dyes):
    """Minimum density of a negative: orange mask, a share of each dye, scatter and fog."""
    g = mask_bands()
    lam = WAVELENGTHS
    return (0.05 + (g[0] + g[1]) * 2.3 + (g[2] + g[3]) * 2.3 + g[4] * 2.3
            + 0.07 * dyes.sum(axis=1) - np.log10(1.0 - 0.65 * 2.56e10 / lam ** 4))


def read_spectra(path):
    """The data columns of a spectral CGATS file of colord-data, on the wavelength grid."""
    fields, rows, section = [], [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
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
    nm = [float(f.split("_")[-1]) for f in (fields[1:] if named else fields)]
    return [np.interp(WAVELENGTHS, nm, [float(v) for v in (row[1:] if named else row)]) for row in rows]


def cie_illuminant(name):
    """A CIE daylight illuminant ("D50", "D55", ...) as tabulated by the CIE."""
    return read_spectra(os.path.join(COLORD, "illuminant", f"CIE-{name}.sp"))[0]


# The program's own table of its measured lights: tungsten "T" (the first column), the
# enlarger lamp and the print viewing light, 380 to 780 nm in steps of 5 nm.
TABULATED_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "spectral",
                                 "cie_tables.hpp")


def reference_light(name):
    """A film's reference light: the program's tungsten light for "T", otherwise a CIE
    daylight illuminant."""
    if name != "T":
        return cie_illuminant(name)
    with open(TABULATED_SOURCES, encoding="utf-8") as f:
        text = f.read()
    start = text.index("kTabulatedSources[] = {")
    rows = text[start:text.index("};", start)].splitlines()[1:]
    return np.array([float(row.split(",")[0].strip().rstrip("f")) for row in rows])


def cie1931_cmfs():
    return np.stack(read_spectra(os.path.join(COLORD, "cmf", "CIE1931-2deg-XYZ.cmf")), axis=1)


# Dye amounts up to which a slide film's grey scale is balanced level by level; above
# it (shadows darker than about L* 13) the ratios of this level are kept. Deeper down
# the neutral mix asks ever more yellow, and a yellow curve that steep folds the film
# density stage's coupler inversion (balanced up to 2.5, Provia's grey turned
# yellow-red below L* 8).
NEUTRAL_BALANCE_TOP = 2.0


def neutral_dye_ratios(dyes, light):
    """For magenta dye amounts m from 0.05 up to NEUTRAL_BALANCE_TOP, the cyan and
    yellow amounts (as multiples of m) with which the three dyes transmit the light
    unchanged in colour: a grey that a viewer adapted to the light sees as neutral."""
    cmfs = cie1931_cmfs()
    white = light @ cmfs
    target = np.log([white[0] / white[1], white[2] / white[1]])

    def residual(amounts):
        xyz = (light * 10.0 ** (-(dyes @ amounts))) @ cmfs
        return np.log([xyz[0] / xyz[1], xyz[2] / xyz[1]]) - target

    levels = np.arange(0.05, NEUTRAL_BALANCE_TOP + 1e-9, 0.05)
    ratios = []
    cy = np.array([levels[0], levels[0]])
    for m in levels:
        for _ in range(20):
            amounts = np.array([cy[0], m, cy[1]])
            r = residual(amounts)
            jacobian = np.empty((2, 2))
            for j, layer in enumerate((0, 2)):
                step = amounts.copy()
                step[layer] += 1e-6
                jacobian[:, j] = (residual(step) - r) / 1e-6
            cy = cy - np.linalg.solve(jacobian, r)
        ratios.append((cy[0] / m, 1.0, cy[1] / m))
    return levels, np.array(ratios)


def catmull_rom(pm1, p0, p1, p2, t):
    return 0.5 * (2.0 * p0 + t * (p1 - pm1) + t * t * (2.0 * pm1 - 5.0 * p0 + 4.0 * p1 - p2)
                  + t ** 3 * (-pm1 + 3.0 * p0 - 3.0 * p1 + p2))


def upsampled_grey(light):
    """The spectrum with which the program exposes a film to a grey lit by the light: the
    cell of its spectral upsampling table at the light's chromaticity, read as the program
    reads it (Catmull-Rom in both triangular coordinates)."""
    table = np.load(SPECTRAL_TABLE).astype(np.float64)
    top = table.shape[0] - 1
    xyz = light @ cie1931_cmfs()
    x, y = xyz[0] / xyz.sum(), xyz[1] / xyz.sum()
    u, v = min((1.0 - x) ** 2, 1.0) * top, y / (1.0 - x) * top
    i, j = int(u), int(v)
    rows = [catmull_rom(*(table[i - 1 + a, j - 1 + b] for a in range(4)), u - i) for b in range(4)]
    return catmull_rom(*rows, v - j)


def balanced_peaks(p, lobes):
    """Peak log sensitivities of a film's layers: each collects as much exposure as the
    green layer from a grey under the reference light, so the three develop alike. The
    grey is the spectrum the program forms for it, not the light's own: the profile
    generator balances the layers under the light itself and moves the curves with them,
    and what stays is the balance made here."""
    grey = upsampled_grey(reference_light(p["ref"]))
    collected = [np.sum((lobe + 1e-4) * grey) for lobe in lobes]
    return tuple(p["speed"] + math.log10(collected[1] / c) for c in collected)


def log_sensitivity(p):
    lam = WAVELENGTHS
    r_pk, g_pk, b_pk = p["sens"]
    if p["kind"] == "paper":
        # The green-sensitive layer of a paper is broader than the red and blue ones: it
        # prints the negative's magenta dye together with the flanks of its neighbours,
        # which keeps a printed grey scale neutral from mid grey down to the black.
        widths = p.get("lobes", ((22.0, 14.0), (26.0, 21.0), (30.0, 20.0)))
        lobes = [skewed_band(lam, pk, left, right) for pk, (left, right) in zip((r_pk, g_pk, b_pk), widths)]
    else:
        lobes = [skewed_band(lam, r_pk, 32.0, 16.0), skewed_band(lam, g_pk, 26.0, 24.0),
                 skewed_band(lam, b_pk, 38.0, 22.0)]
        # Intrinsic blue sensitivity of the silver halide under the yellow filter layer.
        lobes[0] = lobes[0] + 0.006 * gauss(lam, 420.0, 25.0)
        lobes[1] = lobes[1] + 0.01 * gauss(lam, 425.0, 25.0)
    if p["kind"] == "paper":
        # Papers print through the orange mask and the yellow and magenta filtration
        # of the enlarger, so their blue and green layers are far faster than red.
        shift = p.get("layer_speed", (0.0, 0.0, 0.0))
        peaks = (p["speed"] + shift[0], p["speed"] + 0.9 + shift[1], p["speed"] + 1.7 + shift[2])
    elif p["kind"] == "positive" or p["use"] == "cine":
        # Slide films, and cine negatives, which are printed on print film whose grey
        # scale crosses over where one layer's toe sits apart from the others': with the
        # usual peaks the generator moved a tungsten negative's blue curve 0.41 decades
        # (its red one 0.16) to balance it under its light, and the print's shadows came
        # out cyan-blue (C* 9.6).
        peaks = balanced_peaks(p, lobes)
    else:
        peaks = (p["speed"] - 0.05, p["speed"], p["speed"] + 0.05)
    return np.stack([np.log10(lobe + 1e-4) + pk for lobe, pk in zip(lobes, peaks)], axis=1)


def exposure_axis(kind):
    """Measured log exposure points of the characteristic curves (file units, log lux-s)."""
    if kind == "negative":
        return np.round(np.arange(-2.8, 1.601, 0.1), 6)
    if kind == "positive":
        return np.round(np.arange(-2.6, 0.801, 0.05), 6)
    return np.round(np.arange(-0.2, 2.601, 0.04), 6)


def dye_amounts(p, x):
    """Dye amount of each layer (cyan, magenta, yellow forming) along the exposure axis."""
    kind = p["kind"]
    if kind == "positive":
        # A slide is looked at itself, so its grey scale is made neutral to the eye under
        # its viewing light: each layer's curve, in units of a magenta amount, is turned
        # into the amount of its own dye that goes with that much magenta in a neutral.
        levels, ratios = neutral_dye_ratios(dye_spectra(p), cie_illuminant(p.get("view", "D50")))
    bal = (p["balance"][0], 0.0, p["balance"][1])
    amounts = []
    # The blue-sensitive layer of a negative is made a little steeper than its status M
    # reading suggests: the paper's blue layer sees the yellow dye through a broader
    # band, and this keeps a printed gray ramp neutral.
    layer_gain = (1.0, 1.0, 1.2) if kind == "negative" else (1.0, 1.0, 1.0)
    # The red-sensitive layer of a negative has a somewhat shorter toe than the other two:
    # its density falls a little further along the straight line into the deep shadows,
    # so the print's black holds as much cyan as magenta and yellow instead of turning
    # red. Shorter still, the shadows between L* 10 and 30 printed cyan (a* -3, b* -2).
    # The cine negatives set their own.
    toe_gain = p.get("toe_balance", (0.7, 1.0, 1.0)) if kind == "negative" else (1.0, 1.0, 1.0)
    for layer in range(3):
        slope = p["gamma"][layer] * layer_gain[layer]
        if kind == "negative":
            a = characteristic(x - bal[layer], -2.3, slope, p["dmax"], p["toe"] * toe_gain[layer], 0.25)
        elif kind == "positive":
            a = characteristic(-(x - bal[layer]), 0.9, slope, p["dmax"], p["toe"], 0.22)
            a = a * np.interp(a, levels, ratios[:, layer])
        else:
            # Papers and print films have a short toe and a short shoulder: a diffuse
            # white of the scene prints close to the paper base (L* above 92) and the
            # deepest shadow reaches the paper's maximum density (visual density about
            # 2.2, L* near 10), as real colour papers do.
            span = p["dmax"] * p.get("dmax_balance", (1.0, 1.0, 1.0))[layer]
            toe = p["toe"] * p.get("toe_balance", (1.0, 1.0, 1.0))[layer]
            a = characteristic(x - bal[layer], 0.55, slope, span, toe, 0.07)
        amounts.append(a)
    return np.stack(amounts, axis=1)


def fmt(v):
    return repr(float(round(v, 6)))


def write_csv(path, xs, ys):
    with open(path, "w", encoding="utf-8") as f:
        for x, y in zip(xs, ys):
            f.write(f"{fmt(x)},{fmt(y)}\n")


def write_manifest(path, stock_id, p):
    densitometer = "status_M" if p["kind"] == "negative" else "status_A"
    lines = [f'name = "{p["name"]}"', f'type = "{p["kind"]}"', f'use = "{p["use"]}"',
             f'antihalation = "{p["ah"]}"', f'densitometer = "{densitometer}"',
             f'reference_illuminant = "{p["ref"]}"',
             f'log_sensitivity_density_over_min = {p["lsdom"]!r}']
    if "view" in p:
        lines.append(f'viewing_illuminant = "{p["view"]}"')
    if "sens_donor" in p:
        lines.append(f'log_sensitivity_donor = "{p["sens_donor"]}"')
    if p.get("target"):
        lines.append(f'target_paper = "{p["target"]}"')
        # Synthetic curves are trusted less than measured ones: the gray-ramp
        # correction may move them further to print neutral on the target paper.
        lines.append("data_trustability = 0.25")
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# {stock_id}: synthetic source data made by tools/synthesise_sources "
                "(parametric approximation, not a measurement)\n")
        f.write("\n".join(lines) + "\n")


def stock_folder(root, stock_id, kind):
    if kind == "paper":
        return os.path.join(root, "paper", stock_id)
    return os.path.join(root, "film", kind, stock_id)


def write_stock(root, stock_id, p):
    folder = stock_folder(root, stock_id, p["kind"])
    os.makedirs(folder, exist_ok=True)
    write_manifest(os.path.join(folder, "manifest.toml"), stock_id, p)

    if "sens_donor" not in p:
        ls = log_sensitivity(p)
        for col, letter in enumerate("rgb"):
            write_csv(os.path.join(folder, f"log_sensitivity_{letter}.csv"), WAVELENGTHS, ls[:, col])

    dyes = dye_spectra(p)
    resp = normalised_responsivity(DENSITOMETERS["status_M" if p["kind"] == "negative"
                                                  else "status_A"])
    if p["kind"] == "negative":
        g = mask_bands()
        measured = np.stack([dyes[:, 0] + g[0] + g[1], dyes[:, 1] + g[2] + g[3], dyes[:, 2] + g[4]],
                            axis=1)
        base = negative_base(dyes)
        mid_amounts = np.array([0.95, 1.0, 1.05])
        mid = base + dyes @ mid_amounts
        write_csv(os.path.join(folder, "dye_density_min.csv"), WAVELENGTHS, base)
        write_csv(os.path.join(folder, "dye_density_mid.csv"), WAVELENGTHS, mid)
    else:
        measured = dyes
        base = np.full(WAVELENGTHS.shape, p.get("base", 0.08) if p["kind"] == "paper" else 0.12)
    for col, letter in enumerate("cmy"):
        write_csv(os.path.join(folder, f"dye_density_{letter}.csv"), WAVELENGTHS, measured[:, col])

    x = exposure_axis(p["kind"])
    readings = dye_amounts(p, x) @ crosstalk(resp, dyes).T + status_reading(resp, base)
    for col, letter in enumerate("rgb"):
        write_csv(os.path.join(folder, f"density_curve_{letter}.csv"), x, readings[:, col])


def write_densitometers(root):
    for name, bands in DENSITOMETERS.items():
        folder = os.path.join(root, "densitometer", name)
        os.makedirs(folder, exist_ok=True)
        r = responsivity(bands)
        r[r < 1e-6] = 0.0
        for col, letter in enumerate("rgb"):
            write_csv(os.path.join(folder, f"responsivity_{letter}.csv"), WAVELENGTHS, r[:, col])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "source")
    for sub in ("film", "paper", "densitometer"):
        shutil.rmtree(os.path.join(root, sub), ignore_errors=True)
    write_densitometers(root)
    for stock_id in sorted(STOCKS):
        write_stock(root, stock_id, STOCKS[stock_id])
    print(f"wrote {len(STOCKS)} stocks to {os.path.normpath(root)}")


if __name__ == "__main__":
    main()
