#!/usr/bin/env python3
"""Draw Epilune's application icon, toolbar icons and pointer image.

Plain Python 3, no imaging library: shapes are signed distance functions,
painted with one-pixel anti-aliasing into an RGBA buffer and written as PNG.
Output is deterministic.  Usage:  python3 tools/make_icons.py [outdir]
"""
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- colours


def rgb(hexstr, a=1.0):
    v = int(hexstr.lstrip('#'), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, a)


def vgrad(y0, c0, y1, c1):
    """Vertical gradient usable as a paint colour."""
    def col(x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(c0, c1))
    return col


INK = rgb('#1d3557')       # outlines and text
BLUE = rgb('#2f7fc1')
TEAL = rgb('#17a398')
SKY = rgb('#cfeaf7')
PAPER = rgb('#ffffff')
GREY = rgb('#dde5ee')
AMBER = rgb('#f2b632')
AMBER_D = rgb('#c98a12')
YELLOW = rgb('#ffd23f')
RED = rgb('#e53935')
CYAN = rgb('#1fc8e3')
HALO = rgb('#ffffff', 0.92)

# ----------------------------------------------------------------- shapes
# A shape is (sdf, bbox): sdf(x, y) < 0 inside, in pixel units;
# bbox = (x0, y0, x1, y1) encloses the area where sdf < 0.5.


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r,
            (cx - r, cy - r, cx + r, cy + r))


def box(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return sdf, (x0, y0, x1, y1)


def seg(x0, y0, x1, y1, w):
    """Line of width w with round caps."""
    ex, ey = x1 - x0, y1 - y0
    ee = ex * ex + ey * ey or 1e-9

    def sdf(x, y):
        px, py = x - x0, y - y0
        t = min(1.0, max(0.0, (px * ex + py * ey) / ee))
        return math.hypot(px - ex * t, py - ey * t) - w / 2
    h = w / 2
    return sdf, (min(x0, x1) - h, min(y0, y1) - h, max(x0, x1) + h, max(y0, y1) + h)


def poly(pts):
    """Filled polygon (any simple polygon, either winding)."""
    n = len(pts)

    def sdf(x, y):
        d, s = float('inf'), 1.0
        for i in range(n):
            (ax, ay), (bx, by) = pts[i], pts[i - 1]
            ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
            t = min(1.0, max(0.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, (wx - ex * t) ** 2 + (wy - ey * t) ** 2)
            c1, c2, c3 = y >= ay, y < by, ex * wy > ey * wx
            if (c1 and c2 and c3) or not (c1 or c2 or c3):
                s = -s
        return s * math.sqrt(d)
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return sdf, (min(xs), min(ys), max(xs), max(ys))


def ring(shape, w):
    """Outline of width w centred on the shape's edge."""
    f, (x0, y0, x1, y1) = shape
    h = w / 2
    return (lambda x, y: abs(f(x, y)) - h), (x0 - h, y0 - h, x1 + h, y1 + h)


def grow(shape, k):
    """Shape dilated by k (k < 0 shrinks)."""
    f, (x0, y0, x1, y1) = shape
    k2 = max(k, 0)
    return (lambda x, y: f(x, y) - k), (x0 - k2, y0 - k2, x1 + k2, y1 + k2)


def union(*shapes):
    fs = [s[0] for s in shapes]
    bb = [s[1] for s in shapes]
    return ((lambda x, y: min(f(x, y) for f in fs)),
            (min(b[0] for b in bb), min(b[1] for b in bb),
             max(b[2] for b in bb), max(b[3] for b in bb)))


def clip(a, b):
    """Part of a inside b."""
    (fa, ba), (fb, bb) = a, b
    return ((lambda x, y: max(fa(x, y), fb(x, y))),
            (max(ba[0], bb[0]), max(ba[1], bb[1]), min(ba[2], bb[2]), min(ba[3], bb[3])))


def cut(a, b):
    """Part of a outside b."""
    (fa, ba), (fb, _) = a, b
    return (lambda x, y: max(fa(x, y), -fb(x, y))), ba


# ----------------------------------------------------------------- canvas


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied

    def paint(self, shape, colour, soft=1.0):
        """Composite colour over the canvas, weighted by the shape's coverage.
        soft > 1 widens the edge ramp (used for shadows)."""
        f, (bx0, by0, bx1, by1) = shape
        m = soft
        x0, y0 = max(0, int(bx0 - m)), max(0, int(by0 - m))
        x1, y1 = min(self.w, int(math.ceil(bx1 + m))), min(self.h, int(math.ceil(by1 + m)))
        flat = None if callable(colour) else colour
        for y in range(y0, y1):
            row = y * self.w
            for x in range(x0, x1):
                d = f(x + 0.5, y + 0.5) / soft
                if d >= 0.5:
                    continue
                cov = 1.0 if d <= -0.5 else 0.5 - d
                r, g, b, a = flat or colour(x + 0.5, y + 0.5)
                a *= cov
                p = self.px[row + x]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def edged(self, shape, fill, edge=INK, w=1.0):
        """Fill a shape and give it an inner outline of width w."""
        self.paint(shape, edge)
        self.paint(grow(shape, -w), fill)

    def save(self, path):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for r, g, b, a in self.px[y * self.w:(y + 1) * self.w]:
                if a <= 0.0:
                    raw += b'\0\0\0\0'
                    continue
                raw += bytes(min(255, int(round(c / a * 255))) for c in (r, g, b))
                raw.append(int(round(a * 255)))

        def chunk(tag, data):
            return (struct.pack('>I', len(data)) + tag + data
                    + struct.pack('>I', zlib.crc32(tag + data) & 0xffffffff))
        with open(path, 'wb') as fh:
            fh.write(b'\x89PNG\r\n\x1a\n')
            fh.write(chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0)))
            fh.write(chunk(b'IDAT', zlib.compress(bytes(raw), 9)))
            fh.write(chunk(b'IEND', b''))

# ------------------------------------------------------------ shared bits


def photo(c, x0, y0, x1, y1, hills=1.0):
    """Small framed picture: sky over hills (hills scales their height)."""
    frame = box(x0, y0, x1, y1)
    inner = grow(frame, -1)
    c.paint(frame, INK)
    c.paint(inner, vgrad(y0, SKY, y1, rgb('#a8d8ef')))
    wd, ht = x1 - x0, (y1 - y0) * hills
    hill = poly([(x0 - 1, y1 + 1), (x0 - 1, y1 - ht * 0.30), (x0 + wd * 0.35, y1 - ht * 0.62),
                 (x0 + wd * 0.62, y1 - ht * 0.35), (x0 + wd * 0.80, y1 - ht * 0.48),
                 (x1 + 1, y1 - ht * 0.25), (x1 + 1, y1 + 1)])
    c.paint(clip(hill, inner), TEAL)


def magnifier(c):
    c.paint(seg(19.5, 19.5, 28, 28, 5.0), INK)
    c.paint(seg(21, 21, 27.5, 27.5, 2.6), rgb('#4d6b8a'))
    lens = circle(12.5, 12.5, 10)
    c.paint(lens, INK)
    c.paint(grow(lens, -2.2), rgb('#e6f4fb'))
    c.paint(clip(circle(9.5, 9.5, 5), grow(lens, -3.5)), rgb('#ffffff', 0.6))


def one(c, x, y0, y1, w):
    """Digit '1' with its stem centred on x."""
    c.paint(seg(x, y0, x, y1, w), INK)
    c.paint(seg(x - 3, y0 + 3, x, y0, w), INK)

# ------------------------------------------------------------------ icons


def app_icon():
    c = Canvas(600, 600)
    tile = box(36, 36, 564, 564, 118)
    c.paint(grow(box(36, 52, 564, 576, 118), -4), rgb('#0b2540', 0.45), soft=22)
    c.paint(tile, vgrad(36, rgb('#2368b0'), 564, rgb('#13a69c')))
    for x0, y0, x1, y1 in ((78, 140, 338, 400), (262, 200, 522, 460)):
        c.paint(box(x0 + 6, y0 + 14, x1 + 6, y1 + 14, 10), rgb('#082a45', 0.35), soft=14)
        c.paint(box(x0, y0, x1, y1, 10), rgb('#f7fbff'))
        inner = box(x0 + 20, y0 + 20, x1 - 20, y1 - 20, 2)
        c.paint(inner, vgrad(y0, rgb('#bfe5f6'), y1, rgb('#7fc6e6')))
        wd, ht = x1 - x0, y1 - y0
        c.paint(clip(circle(x1 - 78, y0 + 78, 26), inner), rgb('#fff4c7'))
        back = poly([(x0, y1), (x0, y1 - ht * 0.42), (x0 + wd * 0.30, y1 - ht * 0.66),
                     (x0 + wd * 0.55, y1 - ht * 0.40), (x1, y1 - ht * 0.58), (x1, y1)])
        c.paint(clip(back, inner), rgb('#2c8fb8'))
        front = poly([(x0, y1), (x0, y1 - ht * 0.22), (x0 + wd * 0.45, y1 - ht * 0.38),
                      (x1, y1 - ht * 0.20), (x1, y1)])
        c.paint(clip(front, inner), rgb('#149c93'))
    # rectified epipolar lines: straight, parallel, shared by both pictures
    for y in (230, 300, 370):
        c.paint(seg(60, y, 540, y, 25), rgb('#0b2540', 0.35))
        c.paint(seg(60, y, 540, y, 15), rgb('#ffd54a'))
    for y, xl, xr in ((230, 150, 390), (300, 230, 452), (370, 122, 330)):
        for x in (xl, xr):
            c.paint(circle(x, y, 19), rgb('#0b2540'))
            c.paint(circle(x, y, 11), rgb('#ffffff'))
    return c


def cursor():
    c = Canvas(33, 33)
    arms = [(1, 15, 14, 18), (19, 15, 32, 18), (15, 1, 18, 14), (15, 19, 18, 32)]
    for a in arms:                       # light outline, 3 px wide
        c.paint(box(*a, 0.6), HALO)
    for x0, y0, x1, y1 in arms:          # 1 px dark core on row/column 16
        if x1 - x0 > y1 - y0:
            c.paint(box(x0 + 1, 16, x1 - 1, 17), INK)
        else:
            c.paint(box(16, y0 + 1, 17, y1 - 1), INK)
    return c


def file_open_files():
    c = Canvas(32, 32)
    c.edged(union(box(1.5, 6, 13, 12, 1.5), box(1.5, 8, 29, 28, 1.5)), AMBER_D)
    for x0, y0 in ((5, 2), (14, 5)):     # two sheets, the second in front
        c.edged(box(x0, y0, x0 + 12, y0 + 14), PAPER)
        for y in (y0 + 3, y0 + 6):
            c.paint(box(x0 + 3, y, x0 + 9, y + 1), rgb('#7da7cf'))
    c.edged(poly([(5, 14), (31, 14), (28, 28), (1.5, 28)]), AMBER)
    return c


def floppy(c, body, shade=None):
    outline = poly([(3, 3), (25, 3), (29, 7), (29, 29), (3, 29)])
    c.paint(outline, INK)
    c.paint(grow(outline, -1.2), body)
    if shade:
        c.paint(clip(grow(outline, -1.2), shade[0]), shade[1])
    c.edged(box(9, 3, 23, 12), GREY)
    c.paint(box(18, 5, 21, 10), INK)
    c.edged(box(7, 16, 25, 29), PAPER)
    for y in (20.5, 24.5):
        c.paint(seg(10, y, 22, y, 1.0), rgb('#9ab7d6'))


def file_save_files():
    c = Canvas(32, 32)
    floppy(c, BLUE)
    return c


def file_save_anaglyph():
    c = Canvas(32, 32)
    floppy(c, RED, (box(16, 0, 32, 32), CYAN))
    return c


def file_options():
    c = Canvas(32, 32)
    pts, n = [], 8
    for i in range(n):
        a0 = 2 * math.pi * i / n
        for da, r in ((-0.30, 10.5), (-0.17, 14.5), (0.17, 14.5), (0.30, 10.5)):
            pts.append((16 + r * math.cos(a0 + da), 16 + r * math.sin(a0 + da)))
    gear = cut(poly(pts), circle(16, 16, 4.5))
    c.paint(gear, INK)
    c.paint(grow(gear, -1.3), rgb('#6f8fb0'))
    c.paint(ring(circle(16, 16, 7.8), 1.2), rgb('#ffffff', 0.35))
    return c


def two_frames(c):
    inners = []
    for x0 in (1, 17):
        c.edged(box(x0, 6, x0 + 14, 26), PAPER)
        inners.append(box(x0 + 1, 7, x0 + 13, 25))
    return inners


def show_first():
    c = Canvas(32, 32)
    left, right = two_frames(c)
    for y in (10, 16, 22):
        c.paint(clip(seg(0, y + 3, 16, y - 2, 1.6), left), RED)
        c.paint(clip(seg(16, y - 3, 32, y + 1, 1.6), right), RED)
    return c


def show_second():
    c = Canvas(32, 32)
    two_frames(c)
    for y in (9, 15, 21):
        c.paint(box(0, y, 32, y + 2), TEAL)
    return c


def show_wiper_tags():
    c = Canvas(32, 32)
    photo(c, 1, 3, 31, 29)
    for x, y in ((8.5, 9.5), (22.5, 7.5), (13.5, 20.5), (25.5, 22.5)):
        c.paint(union(box(x - 4.5, y - 1.5, x + 4.5, y + 1.5), box(x - 1.5, y - 4.5, x + 1.5, y + 4.5)), HALO)
        c.paint(union(box(x - 3.5, y - 0.5, x + 3.5, y + 0.5), box(x - 0.5, y - 3.5, x + 0.5, y + 3.5)), RED)
    return c


def show_wiper_hor():
    c = Canvas(32, 32)
    photo(c, 3, 4, 29, 28, hills=0.55)
    c.paint(box(0, 11, 32, 17), INK)
    c.paint(box(0, 12, 32, 16), YELLOW)
    return c


def zoom_recenter():
    c = Canvas(32, 32)
    photo(c, 9, 10, 23, 22)
    for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        tip = (16 + sx * 8.5, 16 + sy * 7.5)
        tail = (16 + sx * 15, 16 + sy * 14)
        arrow = union(seg(tail[0], tail[1], tip[0] + sx * 2, tip[1] + sy * 2, 2.6),
                      poly([tip, (tip[0] + sx * 7, tip[1]), (tip[0], tip[1] + sy * 7)]))
        c.paint(arrow, BLUE)
    return c


def zoom_real():
    c = Canvas(32, 32)
    c.edged(box(1, 6, 31, 26, 3), rgb('#eef6fc'), w=1.2)
    one(c, 9, 10, 22, 2.4)
    one(c, 24, 10, 22, 2.4)
    c.paint(circle(16, 12.5, 1.6), INK)
    c.paint(circle(16, 19.5, 1.6), INK)
    return c


def zoom_up():
    c = Canvas(32, 32)
    magnifier(c)
    c.paint(seg(8, 12.5, 17, 12.5, 2.4), INK)
    c.paint(seg(12.5, 8, 12.5, 17, 2.4), INK)
    return c


def zoom_down():
    c = Canvas(32, 32)
    magnifier(c)
    c.paint(seg(8, 12.5, 17, 12.5, 2.4), INK)
    return c


ICONS = {
    'rectify1.png': app_icon,
    'cursor_hit_and_match.png': cursor,
    'file_open_files.png': file_open_files,
    'file_save_files.png': file_save_files,
    'file_save_anaglyph.png': file_save_anaglyph,
    'file_options.png': file_options,
    'show_first.png': show_first,
    'show_second.png': show_second,
    'show_wiper_tags.png': show_wiper_tags,
    'show_wiper_hor.png': show_wiper_hor,
    'zoom_recenter.png': zoom_recenter,
    'zoom_real.png': zoom_real,
    'zoom_up.png': zoom_up,
    'zoom_down.png': zoom_down,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'resources', 'images')
    os.makedirs(out, exist_ok=True)
    for name, draw in ICONS.items():
        draw().save(os.path.join(out, name))
        print(os.path.normpath(os.path.join(out, name)))


if __name__ == '__main__':
    main()
