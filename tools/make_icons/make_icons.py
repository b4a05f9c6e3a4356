#!/usr/bin/env python3
"""Writes the interface's icon set into assets/icons/: one SVG per icon, drawn white on a
256 x 256 view box (no width or height), outlines stroked 16 wide with round caps and
joins, most with a translucent copy of the main shape at opacity 0.2 behind the outline.
Usage: make_icons.py [output folder]"""
import math
import os
import sys

W = '#ffffff'


def circle(cx, cy, r):
    return f'M{cx - r:g},{cy}a{r:g},{r:g} 0 1,0 {2 * r:g},0a{r:g},{r:g} 0 1,0 {-2 * r:g},0Z'


def rect(x, y, w, h, r=0):
    if r == 0:
        return f'M{x},{y}H{x + w}V{y + h}H{x}Z'
    return (f'M{x + r},{y}H{x + w - r}A{r},{r} 0 0,1 {x + w},{y + r}V{y + h - r}A{r},{r} 0 0,1 {x + w - r},{y + h}'
            f'H{x + r}A{r},{r} 0 0,1 {x},{y + h - r}V{y + r}A{r},{r} 0 0,1 {x + r},{y}Z')


def poly(*pts, closed=False):
    d = 'M' + 'L'.join(f'{x:g},{y:g}' for x, y in pts)
    return d + ('Z' if closed else '')


def ring(cx, cy, r, a0, a1):
    """An arc of the circle from angle a0 to a1 (degrees, clockwise on screen)."""
    p0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    p1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    large = 1 if (a1 - a0) % 360 > 180 else 0
    return f'M{p0[0]:.1f},{p0[1]:.1f}A{r:g},{r:g} 0 {large},1 {p1[0]:.1f},{p1[1]:.1f}'


def star_points(cx, cy, outer, inner, n=5, start=-90):
    pts = []
    for k in range(2 * n):
        r = outer if k % 2 == 0 else inner
        a = math.radians(start + k * 180 / n)
        pts.append((round(cx + r * math.cos(a), 1), round(cy + r * math.sin(a), 1)))
    return poly(*pts, closed=True)


def gear_outline(cx, cy, outer, inner, teeth=8):
    pts = []
    for k in range(teeth):
        base = 360 / teeth * k
        for da, r in ((-12, inner), (-7, outer), (7, outer), (12, inner)):
            a = math.radians(base + da)
            pts.append((round(cx + r * math.cos(a), 1), round(cy + r * math.sin(a), 1)))
    return poly(*pts, closed=True)


def stroke(d, width=16, transform=None):
    t = f' transform="{transform}"' if transform else ''
    return (f'<path d="{d}" fill="none" stroke="{W}" stroke-width="{width}" stroke-linecap="round" '
            f'stroke-linejoin="round"{t}/>')


def duo(d, transform=None):
    t = f' transform="{transform}"' if transform else ''
    return f'<path d="{d}" opacity="0.2"{t}/>'


def solid(d, transform=None):
    t = f' transform="{transform}"' if transform else ''
    return f'<path d="{d}"{t}/>'


def outlined(d, *extra):
    """The two-tone form: the shape at 0.2 behind its own outline."""
    return [duo(d), stroke(d), *extra]


EYE = 'M24,128C64,56 192,56 232,128C192,200 64,200 24,128Z'
FOLDER = 'M32,200V64A8,8 0 0,1 40,56H96L124,88H216A8,8 0 0,1 224,96V200Z'
HEART = 'M128,216C40,164 20,116 40,80C60,44 108,44 128,84C148,44 196,44 216,80C236,116 216,164 128,216Z'
FUNNEL = 'M32,48H224L152,136V216L104,192V136Z'
STAR = star_points(128, 132, 104, 44)
IMAGE_LAND = 'M32,176L92,116L140,164L168,136L224,192'


def icons():
    blades = ''.join(poly((128 + 96 * math.cos(math.radians(60 * k)), 128 + 96 * math.sin(math.radians(60 * k))),
                          (128 + 40 * math.cos(math.radians(60 * k + 60)), 128 + 40 * math.sin(math.radians(60 * k + 60))))
                     for k in range(6))
    dashes = ''.join(ring(128, 128, 96, 45 * k + 6, 45 * k + 36) for k in range(8))
    rays = ''.join(poly((128 + 72 * math.cos(math.radians(45 * k)), 128 + 72 * math.sin(math.radians(45 * k))),
                        (128 + 104 * math.cos(math.radians(45 * k)), 128 + 104 * math.sin(math.radians(45 * k))))
                   for k in range(8))
    reel_holes = ''.join(circle(round(128 + 52 * math.cos(math.radians(72 * k - 90)), 1),
                                round(120 + 52 * math.sin(math.radians(72 * k - 90)), 1), 16) for k in range(5))
    sprockets = ''.join(rect(x, 52, 16, 16, 3) + rect(x, 188, 16, 16, 3) for x in (52, 96, 140, 184))
    cpu_pins = ''.join(poly((p, 24), (p, 64)) + poly((p, 192), (p, 232)) + poly((24, p), (64, p)) + poly((192, p), (232, p))
                       for p in (96, 160))
    return {
        'aperture': outlined(circle(128, 128, 96), stroke(blades)),
        'arrow-counter-clockwise': [duo(circle(128, 128, 80)), stroke(poly((40, 56), (40, 112), (96, 112))),
                                    stroke('M40,112A96,96 0 1,1 72,200')],
        'arrow-elbow-left-up': [duo(poly((96, 48), (136, 88), (56, 88), closed=True)),
                                stroke(poly((208, 200), (96, 200), (96, 48))), stroke(poly((56, 88), (96, 48), (136, 88)))],
        'arrow-line-down': [duo(poly((72, 112), (128, 168), (184, 112), closed=True)),
                            stroke(poly((128, 32), (128, 168))), stroke(poly((72, 112), (128, 168), (184, 112))),
                            stroke(poly((48, 216), (208, 216)))],
        'arrow-square-out': [duo(rect(40, 72, 144, 144, 8)),
                             stroke('M184,136V208A8,8 0 0,1 176,216H48A8,8 0 0,1 40,208V80A8,8 0 0,1 48,72H120'),
                             stroke(poly((120, 136), (216, 40))), stroke(poly((152, 40), (216, 40), (216, 104)))],
        'arrow-u-up-left': [duo(poly((80, 56), (40, 96), (80, 136), closed=True)), stroke(poly((80, 56), (40, 96), (80, 136))),
                            stroke('M40,96H168A48,48 0 0,1 168,192H88')],
        'arrow-u-up-right': [duo(poly((176, 56), (216, 96), (176, 136), closed=True)),
                             stroke(poly((176, 56), (216, 96), (176, 136))), stroke('M216,96H88A48,48 0 0,0 88,192H168')],
        'arrows-in': [duo(rect(104, 104, 48, 48)),
                      stroke(poly((40, 40), (104, 104)) + poly((152, 104), (216, 40)) + poly((40, 216), (104, 152)) +
                             poly((152, 152), (216, 216))),
                      stroke(poly((104, 56), (104, 104), (56, 104)) + poly((152, 56), (152, 104), (200, 104)) +
                             poly((56, 152), (104, 152), (104, 200)) + poly((200, 152), (152, 152), (152, 200)))],
        'arrows-out': [duo(rect(88, 88, 80, 80)),
                       stroke(poly((104, 104), (40, 40)) + poly((152, 104), (216, 40)) + poly((104, 152), (40, 216)) +
                              poly((152, 152), (216, 216))),
                       stroke(poly((40, 96), (40, 40), (96, 40)) + poly((160, 40), (216, 40), (216, 96)) +
                              poly((40, 160), (40, 216), (96, 216)) + poly((216, 160), (216, 216), (160, 216)))],
        'bookmarks': outlined(poly((56, 72), (160, 72), (160, 224), (108, 188), (56, 224), closed=True),
                              stroke(poly((96, 32), (200, 32), (200, 184)))),
        'broom': [duo(poly((120, 104), (160, 144), (136, 216), (40, 216), (56, 160), closed=True)),
                  stroke(poly((216, 32), (140, 124))),
                  stroke(poly((120, 104), (160, 144), (136, 216), (40, 216), (56, 160), closed=True)),
                  stroke(poly((88, 216), (104, 176)))],
        'bug': outlined(rect(80, 72, 96, 152, 48),
                        stroke(poly((96, 40), (112, 72)) + poly((160, 40), (144, 72)) + poly((80, 112), (32, 96)) +
                               poly((176, 112), (224, 96)) + poly((80, 168), (32, 184)) + poly((176, 168), (224, 184)) +
                               poly((128, 120), (128, 216)))),
        'camera': outlined('M32,80A8,8 0 0,1 40,72H84L100,48H156L172,72H216A8,8 0 0,1 224,80V200A8,8 0 0,1 216,208H40A8,8 0 0,1 32,200Z',
                           stroke(circle(128, 140, 36))),
        'caret-down': [stroke(poly((56, 96), (128, 168), (200, 96)))],
        'caret-left': [stroke(poly((160, 56), (88, 128), (160, 200)))],
        'caret-right': [stroke(poly((96, 56), (168, 128), (96, 200)))],
        'caret-up': [stroke(poly((56, 160), (128, 88), (200, 160)))],
        'chart-line': [duo(poly((48, 176), (104, 112), (144, 152), (208, 72), (208, 200), (48, 200), closed=True)),
                       stroke(poly((32, 40), (32, 216), (224, 216))), stroke(poly((48, 176), (104, 112), (144, 152), (208, 72)))],
        'check-square': outlined(rect(40, 40, 176, 176, 16), stroke(poly((84, 132), (112, 160), (172, 100)))),
        'check': [stroke(poly((40, 136), (100, 196), (216, 72)))],
        'circle-dashed': [duo(circle(128, 128, 96)), stroke(dashes)],
        'circle-half': [duo(circle(128, 128, 96)), stroke(circle(128, 128, 96)), solid('M128,32A96,96 0 0,0 128,224Z')],
        'clipboard': outlined(rect(48, 48, 160, 184, 12), stroke(rect(88, 28, 80, 44, 10))),
        'copy': outlined(rect(40, 88, 128, 128, 8), stroke(poly((88, 88), (88, 40), (216, 40), (216, 168), (168, 168)))),
        'cpu': outlined(rect(64, 64, 128, 128, 12), stroke(rect(104, 104, 48, 48)), stroke(cpu_pins)),
        'crop': [duo(rect(64, 64, 128, 128)), stroke(poly((64, 24), (64, 192), (232, 192))),
                 stroke(poly((24, 64), (192, 64), (192, 232)))],
        'cube': outlined(poly((128, 24), (216, 72), (216, 184), (128, 232), (40, 184), (40, 72), closed=True),
                         stroke(poly((40, 72), (128, 120), (216, 72)) + poly((128, 120), (128, 232)))),
        'cylinder': [duo('M48,64V192C48,214 84,232 128,232C172,232 208,214 208,192V64Z'),
                     stroke('M48,64C48,42 84,24 128,24C172,24 208,42 208,64C208,86 172,104 128,104C84,104 48,86 48,64Z'),
                     stroke('M48,64V192C48,214 84,232 128,232C172,232 208,214 208,192V64')],
        'diamond': outlined(poly((128, 24), (232, 128), (128, 232), (24, 128), closed=True)),
        'dots-nine': [duo(rect(40, 40, 176, 176, 24))] +
                     [solid(''.join(circle(x, y, 16) for x in (64, 128, 192) for y in (64, 128, 192)))],
        'dots-six-vertical': [duo(rect(72, 40, 112, 176, 24)),
                              solid(''.join(circle(x, y, 16) for x in (96, 160) for y in (64, 128, 192)))],
        'dots-three': [solid(''.join(circle(x, 128, 18) for x in (56, 128, 200)))],
        'export': [duo(rect(56, 104, 144, 112)), stroke(poly((168, 104), (200, 104), (200, 216), (56, 216), (56, 104), (88, 104))),
                   stroke(poly((128, 152), (128, 32))), stroke(poly((88, 72), (128, 32), (168, 72)))],
        'eye-slash': [duo(EYE), stroke(EYE), stroke(circle(128, 128, 36)), stroke(poly((40, 32), (216, 224)), 24),
                      stroke(poly((40, 32), (216, 224)))],
        'eye': outlined(EYE, stroke(circle(128, 128, 36))),
        'eyedropper': outlined(poly((144, 64), (192, 112), (96, 208), (56, 216), (48, 200), (48, 160), closed=True),
                               stroke(poly((120, 40), (216, 136)) + poly((168, 40), (216, 88)))),
        'film-reel': [duo(circle(128, 120, 96)), stroke(circle(128, 120, 96)), solid(reel_holes),
                      stroke(poly((128, 216), (232, 216)))],
        'film-strip': [duo(rect(32, 40, 192, 176, 8)), stroke(rect(32, 40, 192, 176, 8)),
                       stroke(poly((32, 84), (224, 84)) + poly((32, 172), (224, 172))), solid(sprockets)],
        'folder-open': [duo(poly((32, 200), (64, 112), (232, 112), (200, 200), closed=True)),
                        stroke(poly((32, 200), (32, 56), (96, 56), (120, 80), (192, 80), (192, 112))),
                        stroke(poly((32, 200), (64, 112), (232, 112), (200, 200), closed=True))],
        'folder-plus': outlined(FOLDER, stroke(poly((104, 144), (152, 144)) + poly((128, 120), (128, 168)))),
        'folder': outlined(FOLDER),
        'folders': [duo('M56,176V48H104L128,72H200V176Z'), stroke('M56,176V48H104L128,72H200V176Z'),
                    stroke(poly((200, 200), (32, 200), (32, 96)))],
        'funnel-fill': [solid(FUNNEL), stroke(FUNNEL)],
        'funnel': outlined(FUNNEL),
        'gear': [duo(gear_outline(128, 128, 104, 80)), stroke(gear_outline(128, 128, 104, 80)), stroke(circle(128, 128, 32))],
        'graphics-card': outlined(rect(48, 56, 184, 120, 8),
                                  stroke(circle(140, 116, 32) + poly((24, 40), (48, 56), (48, 224)) +
                                         poly((88, 176), (88, 208), (168, 208), (168, 176)))),
        'heart-fill': [solid(HEART)],
        'heart': outlined(HEART),
        'image': outlined(rect(32, 48, 192, 160, 8), stroke(IMAGE_LAND), solid(circle(168, 96, 16))),
        'images': outlined(rect(24, 72, 168, 144, 8),
                           stroke(poly((64, 40), (224, 40), (224, 176))), stroke('M24,184L80,128L124,172L152,144L192,184')),
        'info': outlined(circle(128, 128, 96), stroke(poly((112, 120), (128, 120), (128, 176), (144, 176))),
                         solid(circle(124, 84, 12))),
        'intersect-three': [duo(circle(128, 88, 60)), stroke(circle(128, 88, 60) + circle(88, 160, 60) + circle(168, 160, 60))],
        'lightbulb': outlined('M88,176C64,156 48,132 48,104A80,80 0 0,1 208,104C208,132 192,156 168,176Z',
                              stroke(poly((88, 208), (168, 208)) + poly((104, 236), (152, 236)))),
        'lightning': outlined(poly((152, 24), (56, 144), (120, 144), (104, 232), (200, 112), (136, 112), closed=True)),
        'magnifying-glass': outlined(circle(112, 112, 72), stroke(poly((164, 164), (224, 224)))),
        'moon': outlined('M208,160A92,92 0 1,1 96,48A76,76 0 0,0 208,160Z'),
        'paint-bucket': outlined(poly((112, 40), (200, 128), (120, 208), (32, 120), closed=True),
                                 stroke(poly((64, 88), (160, 88))),
                                 solid('M216,160C216,160 240,188 240,204A24,24 0 0,1 192,204C192,188 216,160 216,160Z')),
        'palette': outlined('M128,32A96,96 0 1,0 128,224C148,224 152,208 140,196C128,184 136,168 156,168H196C212,168 224,156 224,136C224,76 180,32 128,32Z',
                            solid(circle(84, 104, 14) + circle(128, 76, 14) + circle(172, 104, 14) + circle(80, 156, 14))),
        'pencil-simple': outlined(poly((40, 216), (48, 168), (176, 40), (216, 80), (88, 208), closed=True),
                                  stroke(poly((144, 72), (184, 112)))),
        'plus': [stroke(poly((40, 128), (216, 128)) + poly((128, 40), (128, 216)))],
        'printer': [duo(rect(32, 88, 192, 96, 8)), stroke(poly((64, 88), (64, 32), (192, 32), (192, 88))),
                    stroke(poly((64, 184), (32, 184), (32, 96), (224, 96), (224, 184), (192, 184))),
                    stroke(rect(64, 152, 128, 72))],
        'push-pin-simple': outlined(poly((96, 40), (160, 40), (152, 112), (192, 152), (64, 152), (104, 112), closed=True),
                                    stroke(poly((128, 152), (128, 232)))),
        'push-pin': [duo(poly((96, 40), (160, 40), (152, 112), (192, 152), (64, 152), (104, 112), closed=True), 'rotate(45 128 128)'),
                     stroke(poly((96, 40), (160, 40), (152, 112), (192, 152), (64, 152), (104, 112), closed=True), 16,
                            'rotate(45 128 128)'),
                     stroke(poly((128, 152), (128, 232)), 16, 'rotate(45 128 128)')],
        'rainbow': [duo('M24,184A104,104 0 0,1 232,184H192A64,64 0 0,0 64,184Z'),
                    stroke('M24,184A104,104 0 0,1 232,184M64,184A64,64 0 0,1 192,184M100,184A28,28 0 0,1 156,184')],
        'rectangle-tall': outlined(rect(64, 32, 128, 192, 8)),
        'rectangle-wide': outlined(rect(32, 64, 192, 128, 8)),
        'scan': [duo(rect(72, 72, 112, 112, 8)),
                 stroke(poly((32, 80), (32, 32), (80, 32)) + poly((176, 32), (224, 32), (224, 80)) +
                        poly((224, 176), (224, 224), (176, 224)) + poly((80, 224), (32, 224), (32, 176))),
                 stroke(poly((64, 128), (192, 128)))],
        'scroll': outlined('M72,40H200A24,24 0 0,1 224,64V72H184V192A24,24 0 0,1 160,216H48A24,24 0 0,1 24,192V184H136A24,24 0 0,0 160,192V64A24,24 0 0,0 136,40',
                           stroke(poly((96, 96), (152, 96)) + poly((96, 136), (152, 136)))),
        'sidebar-simple': [duo(rect(32, 48, 64, 160)), stroke(rect(32, 48, 192, 160, 8)), stroke(poly((96, 48), (96, 208)))],
        'sliders-horizontal': [duo(circle(88, 72, 20) + circle(168, 128, 20) + circle(112, 184, 20)),
                               stroke(poly((32, 72), (68, 72)) + poly((108, 72), (224, 72)) + poly((32, 128), (148, 128)) +
                                      poly((188, 128), (224, 128)) + poly((32, 184), (92, 184)) + poly((132, 184), (224, 184))),
                               stroke(circle(88, 72, 20) + circle(168, 128, 20) + circle(112, 184, 20))],
        'sort-ascending': [duo(poly((176, 48), (216, 88), (136, 88), closed=True)),
                           stroke(poly((40, 80), (112, 80)) + poly((40, 128), (96, 128)) + poly((40, 176), (80, 176))),
                           stroke(poly((176, 208), (176, 48))), stroke(poly((136, 88), (176, 48), (216, 88)))],
        'sort-descending': [duo(poly((136, 168), (176, 208), (216, 168), closed=True)),
                            stroke(poly((40, 80), (112, 80)) + poly((40, 128), (96, 128)) + poly((40, 176), (80, 176))),
                            stroke(poly((176, 48), (176, 208))), stroke(poly((136, 168), (176, 208), (216, 168)))],
        'sparkle': outlined('M128,24Q140,116 232,128Q140,140 128,232Q116,140 24,128Q116,116 128,24Z'),
        'square': outlined(rect(40, 40, 176, 176, 8)),
        'squares-four': outlined(rect(40, 40, 72, 72, 8) + rect(144, 40, 72, 72, 8) + rect(40, 144, 72, 72, 8) +
                                 rect(144, 144, 72, 72, 8)),
        'star-fill': [solid(STAR), stroke(STAR)],
        'star': outlined(STAR),
        'sun': [duo(circle(128, 128, 48)), stroke(circle(128, 128, 48)), stroke(rays)],
        'swatches': [duo(rect(32, 32, 64, 192, 12)), stroke(rect(32, 32, 64, 192, 12)),
                     stroke(poly((96, 160), (168, 88), (200, 120), (108, 212))),
                     stroke(poly((96, 216), (216, 216), (216, 176), (168, 176))), solid(circle(64, 188, 12))],
        'text-aa': [duo(poly((88, 64), (140, 176), (36, 176), closed=True)),
                    stroke(poly((24, 200), (88, 48), (152, 200)) + poly((48, 144), (128, 144))),
                    stroke(circle(196, 176, 28) + poly((224, 140), (224, 204)))],
        'thermometer': outlined('M104,160V56A24,24 0 0,1 152,56V160A44,44 0 1,1 104,160Z',
                                solid(circle(128, 192, 20)), stroke(poly((128, 176), (128, 96)) + poly((184, 64), (208, 64)) +
                                                                   poly((184, 104), (208, 104)))),
        'timer': outlined(circle(128, 140, 88), stroke(poly((128, 140), (172, 96)) + poly((96, 24), (160, 24)))),
        'trash': [duo(poly((56, 64), (200, 64), (188, 224), (68, 224), closed=True)),
                  stroke(poly((32, 64), (224, 64)) + poly((96, 64), (96, 32), (160, 32), (160, 64))),
                  stroke(poly((56, 64), (68, 224), (188, 224), (200, 64))), stroke(poly((104, 104), (104, 184)) +
                                                                                   poly((152, 104), (152, 184)))],
        'wave-triangle': [duo(poly((16, 160), (72, 80), (128, 160), (184, 80), (240, 160), closed=True)),
                          stroke(poly((16, 160), (72, 80), (128, 160), (184, 80), (240, 160)))],
        'wrench': outlined('M168,32A56,56 0 0,0 120,112L40,192A24,24 0 0,0 64,216L144,136A56,56 0 0,0 224,88L184,104L152,72L168,32Z'),
        'x': [stroke(poly((56, 56), (200, 200)) + poly((200, 56), (56, 200)))],
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'assets', 'icons')
    os.makedirs(out, exist_ok=True)
    table = icons()
    assert len(table) == 86, len(table)
    for name, parts in sorted(table.items()):
        body = ''.join(parts)
        svg = f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" fill="{W}">{body}</svg>\n'
        with open(os.path.join(out, name + '.svg'), 'w') as f:
            f.write(svg)


if __name__ == '__main__':
    main()
