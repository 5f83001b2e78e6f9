#!/usr/bin/env python3
"""Draw the pictures of the example levels in examples/.

Every level has a look picture and a hardness map (256 x 52 pixels each);
the chain has two animation strips (72 x 8 pixels, eight 8 x 8 frames).
All of them are written as uncompressed 16-colour Windows BMP files with the
standard VGA colour table, which is the form piblev reads.

The look uses four shades only: index 0 (black), 8 (dark grey), 7 (light
grey) and 15 (white).  The hardness map is index 0 where the ground is solid
and index 15 everywhere else.

The drawing is deterministic: every level has its own fixed random seed, so
running this script again gives byte-identical files.

    python3 tools/make-examples.py [output directory]

The output directory defaults to examples/ beside this tools/ directory.
"""

import math
import os
import random
import struct
import sys

BLACK, DARK, LIGHT, WHITE = 0, 8, 7, 15

LOOK_W, LOOK_H = 256, 52
STRIP_W, STRIP_H = 72, 8

# The 16 standard VGA/EGA colours, as (red, green, blue): kStandardColours
# of display/palette.h.
VGA16 = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]

# 4 x 4 ordered dither thresholds, in sixteenths.
BAYER4 = [
    [0, 8, 2, 10],
    [12, 4, 14, 6],
    [3, 11, 1, 9],
    [15, 7, 13, 5],
]


# ---------------------------------------------------------------------------
# BMP output

def write_bmp(path, pixels):
    """Write rows of palette indexes (top row first) as a 4-bit BMP.

    The layout is WriteBMP's (builder/image/bmpwrite.cpp) byte for byte, header
    fields and colour table included, for widths that are a multiple of 8;
    tests/bmpwrite_test.cpp checks the files in examples/ against it.
    """
    height = len(pixels)
    width = len(pixels[0])
    if width % 8:
        raise ValueError("width must be a multiple of 8 pixels (no row padding)")
    row_bytes = width // 2
    data = bytearray()
    for row in reversed(pixels):            # BMP rows are stored bottom-up
        for x in range(0, width, 2):
            a, b = row[x], row[x + 1]
            if not (0 <= a <= 15 and 0 <= b <= 15):
                raise ValueError("pixel index out of range")
            data.append((a << 4) | b)       # left pixel in the high nibble
    palette = bytearray()
    for r, g, b in VGA16:
        palette += bytes((b, g, r, 0))
    offset = 14 + 40 + len(palette)
    assert offset == 118
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0,
                              row_bytes * height, 2835, 2835, 16, 16)
    with open(path, "wb") as f:
        f.write(file_header + info_header + palette + data)


# ---------------------------------------------------------------------------
# Small drawing helpers

def new_picture(width, height, colour):
    return [[colour] * width for _ in range(height)]


def dither(value, x, y, dark, light):
    """Ordered dither between two colours; value 0.0 is dark, 1.0 light."""
    return light if value * 16 > BAYER4[y & 3][x & 3] + 0.5 else dark


class Noise:
    """Smooth value noise on a grid of random values (bilinear)."""

    def __init__(self, rng, cell, width=LOOK_W, height=LOOK_H):
        self.cell = cell
        gw = width // cell + 2
        gh = height // cell + 2
        self.grid = [[rng.random() for _ in range(gw)] for _ in range(gh)]

    def __call__(self, x, y):
        c = self.cell
        gx, gy = x / c, y / c
        ix, iy = int(gx), int(gy)
        fx, fy = gx - ix, gy - iy
        fx = fx * fx * (3 - 2 * fx)
        fy = fy * fy * (3 - 2 * fy)
        g = self.grid
        top = g[iy][ix] * (1 - fx) + g[iy][ix + 1] * fx
        bot = g[iy + 1][ix] * (1 - fx) + g[iy + 1][ix + 1] * fx
        return top * (1 - fy) + bot * fy


class Level:
    """A level picture under construction.

    `mat` holds one material letter per pixel (None for air); the textures
    are painted from it, and the hardness map is taken from it, so the solid
    parts of the look and of the hardness map always agree.  Decorations
    (doors, exits, lava, clouds) are painted afterwards and are never solid.
    """

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.mat = [[None] * LOOK_W for _ in range(LOOK_H)]
        self.look = new_picture(LOOK_W, LOOK_H, WHITE)

    # -- shapes -------------------------------------------------------------

    def inside(self, x, y):
        return 0 <= x < LOOK_W and 0 <= y < LOOK_H

    def fill(self, x0, y0, x1, y1, material):
        """Fill the rectangle x0..x1, y0..y1 (inclusive) with a material."""
        for y in range(max(0, y0), min(LOOK_H - 1, y1) + 1):
            for x in range(max(0, x0), min(LOOK_W - 1, x1) + 1):
                self.mat[y][x] = material

    def solid(self, x, y):
        return self.inside(x, y) and self.mat[y][x] is not None

    def random(self):
        return self.rng.random()

    def randint(self, lo, hi):
        """A whole number lo..hi, from random() only (stable across versions)."""
        return lo + int(self.rng.random() * (hi - lo + 1))

    # -- painting -----------------------------------------------------------

    def paint(self):
        """Paint every solid pixel with the texture of its material."""
        rng = self.rng
        self.earth_noise = Noise(rng, 7)
        self.fine_noise = Noise(rng, 3)
        self.rock_seeds = self._scatter_seeds(6)
        self.brick_shade = {}
        self.surface = []
        for x in range(LOOK_W):
            top = LOOK_H
            for y in range(LOOK_H):
                if self.mat[y][x] in ("E", "g"):
                    top = y
                    break
            self.surface.append(top)
        for y in range(LOOK_H):
            for x in range(LOOK_W):
                m = self.mat[y][x]
                if m is not None:
                    self.look[y][x] = TEXTURES[m](self, x, y)
        self._outline()

    def _scatter_seeds(self, spacing):
        seeds = []
        for gy in range(-1, LOOK_H // spacing + 2):
            for gx in range(-1, LOOK_W // spacing + 2):
                seeds.append((gx * spacing + self.random() * spacing,
                              gy * spacing + self.random() * spacing))
        self._seed_spacing = spacing
        self._seed_cols = LOOK_W // spacing + 3
        return seeds

    def nearest_seeds(self, x, y):
        """The nearest and second-nearest rock seed of a pixel."""
        s = self._seed_spacing
        gx, gy = int(x // s) + 1, int(y // s) + 1
        best = []
        for j in range(gy - 1, gy + 2):
            for i in range(gx - 1, gx + 2):
                k = j * self._seed_cols + i
                if 0 <= k < len(self.rock_seeds):
                    sx, sy = self.rock_seeds[k]
                    best.append(((sx - x) ** 2 + (sy - y) ** 2, k, sx, sy))
        best.sort()
        return best[0], best[1]

    def _outline(self):
        """Black edge wherever solid ground meets air (not for steel)."""
        edge = []
        for y in range(LOOK_H):
            for x in range(LOOK_W):
                m = self.mat[y][x]
                if m is None or m == "T":
                    continue
                for dx, dy in ((0, -1), (-1, 0), (1, 0), (0, 1)):
                    nx, ny = x + dx, y + dy
                    if self.inside(nx, ny) and self.mat[ny][nx] is None:
                        edge.append((x, y))
                        break
        for x, y in edge:
            self.look[y][x] = BLACK
        # a dark band of turf under the black top edge of earth
        for x, y in edge:
            if (self.mat[y][x] == "E" and y + 1 < LOOK_H and self.mat[y + 1][x] == "E"
                    and not self.solid(x, y - 1)):
                self.look[y + 1][x] = DARK
                if y + 2 < LOOK_H and self.mat[y + 2][x] == "E" and (x * 7 + y) % 3 == 0:
                    self.look[y + 2][x] = DARK

    def grass(self, density=0.35):
        """Tufts of grass on earth surfaces (solid, so part of the ground)."""
        for x in range(LOOK_W):
            for y in range(1, LOOK_H):
                if self.mat[y][x] == "E" and self.mat[y - 1][x] is None:
                    if self.random() < density:
                        self.mat[y - 1][x] = "g"
                    break

    def clear_grass(self, x0, x1):
        """No tufts between columns x0 and x1 (at a rim, under an exit)."""
        for y in range(LOOK_H):
            for x in range(max(0, x0), min(LOOK_W - 1, x1) + 1):
                if self.mat[y][x] == "g":
                    self.mat[y][x] = None

    def hardness(self):
        return [[BLACK if m is not None else WHITE for m in row] for row in self.mat]

    def put(self, x, y, colour):
        """Paint a decoration pixel (only over air)."""
        if self.inside(x, y) and self.mat[y][x] is None:
            self.look[y][x] = colour

    def put_over(self, x, y, colour):
        """Paint a decoration pixel wherever it falls."""
        if self.inside(x, y):
            self.look[y][x] = colour

    # -- decorations ---------------------------------------------------------

    def door(self, cx, top):
        """The entrance hatch: 16 wide, 8 high, centre column cx, top row top.

        A slatted box whose two trapdoors hang open below it.
        """
        art = [
            "KKKKKKKKKKKKKKKK",
            "KLLLLLLLLLLLLLLK",
            "KDDDDDDDDDDDDDDK",
            "KLDLDLDLDLDLDLDK",
            "KDDDDDDDDDDDDDDK",
            "KKKKK......KKKKK",
            "...KLK....KLK...",
            "....KK....KK....",
        ]
        self._stamp(cx - 8, top, art)

    def chain(self, x, y0, y1):
        """A hanging chain, for doors that hang from a ceiling or the sky."""
        for y in range(y0, y1 + 1):
            if (y - y0) % 3 == 2:
                self.put(x - 1, y, DARK)
                self.put(x + 1, y, DARK)
            else:
                self.put(x, y, BLACK)

    def exit_arch(self, cx, below, flag=True):
        """The exit: a stone archway, 16 wide and 12 high, round the 8 x 8
        exit box.

        The box covers columns cx-4..cx+3 and rows below-8..below-1; `below`
        is the ground row the pibblers walk on.  A flag flies above it.
        """
        art = [
            "....KKKKKKKK....",
            "..KKLLLDLLLLKK..",
            ".KLLLKKKKKKLLDK.",
            "KLLKK......KKLLK",
            "KLDK........KDLK",
            "KLLK........KLLK",
            "KDLK........KLDK",
            "KLLK........KLLK",
            "KLDK........KDLK",
            "KLLK........KLLK",
            "KDLK........KLDK",
            "KKKK........KKKK",
        ]
        # the opening is dark inside, with a light glimpse of the way home
        inner = [
            "................",
            "................",
            "................",
            ".....KKKKKK.....",
            "....KKKKKKKK....",
            "....KKKDDKKK....",
            "....KKDLLDKK....",
            "....KKDLLDKK....",
            "....KKDLLDKK....",
            "....KKDLLDKK....",
            "....KDDLLDDK....",
            "....DDDDDDDD....",
        ]
        top = below - 12
        self._stamp(cx - 8, top, art)
        self._stamp(cx - 8, top, inner)
        if flag:
            self._stamp(cx - 1, top - 5, ["KKKK", "KDDK", "KKKK", "K...", "K..."])

    def _stamp(self, x0, y0, art):
        colours = {"K": BLACK, "D": DARK, "L": LIGHT, "W": WHITE}
        for j, line in enumerate(art):
            for i, ch in enumerate(line):
                if ch in colours:
                    self.put_over(x0 + i, y0 + j, colours[ch])

    def clouds(self, spots):
        """Soft light-grey clouds in the sky (drawn only over air)."""
        for cx, cy, rx, ry in spots:
            for y in range(cy - ry, cy + ry + 1):
                for x in range(cx - rx, cx + rx + 1):
                    d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                    if d <= 1.0:
                        v = 1.0 - 0.45 * (1.0 - d)
                        self.put(x, y, dither(v, x, y, LIGHT, WHITE))


# ---------------------------------------------------------------------------
# Textures, one per material letter

def tex_earth(lv, x, y):
    """Earth: light soil getting darker with depth, in wavy layers, with grit."""
    depth = y - lv.surface[x]
    v = 0.95 - depth * 0.028 + (lv.earth_noise(x, y) - 0.5) * 0.55
    layer = (y + 2.5 * math.sin(x / 11.0) + 1.5 * math.sin(x / 4.3)) % 9
    if layer < 1.2:
        v -= 0.35
    if lv.fine_noise(x, y) > 0.8 and (x * 3 + y * 5) % 7 == 0:
        return BLACK
    v = max(0.0, min(1.0, v))
    if v >= 0.5:
        return dither((v - 0.5) * 2, x, y, DARK, LIGHT)
    return dither(v * 2, x, y, BLACK, DARK)


def tex_grass(lv, x, y):
    return BLACK


def tex_rock(lv, x, y):
    """Cave rock: cobbles with black cracks, lit from the top left."""
    (d0, k0, sx, sy), (d1, _, _, _) = lv.nearest_seeds(x, y)
    if math.sqrt(d1) - math.sqrt(d0) < 0.9:
        return BLACK
    shade = 0.55 + ((sx - x) + (sy - y)) * 0.11 + ((k0 * 37) % 5 - 2) * 0.06
    return dither(max(0.0, min(1.0, shade)), x, y, DARK, LIGHT)


def tex_brick(lv, x, y):
    """Bricks 8 x 4 in running bond; mortar light grey."""
    course = y // 4
    if y % 4 == 3:
        return LIGHT
    bx = (x + (course % 2) * 4) // 8
    if (x + (course % 2) * 4) % 8 == 7:
        return LIGHT
    key = (bx, course)
    if key not in lv.brick_shade:
        lv.brick_shade[key] = lv.random()
    s = lv.brick_shade[key]
    if s < 0.18:                                     # a weathered brick
        return dither(0.5, x, y, DARK, LIGHT)
    if s > 0.93 and (x + y) % 3 == 0:                # a chipped brick
        return BLACK
    return DARK


def tex_stone(lv, x, y):
    """Big dressed stones for pillars and towers: light with dark shadows."""
    course = y // 6
    shift = (course % 2) * 5
    bx = (x + shift) % 10
    by = y % 6
    if by == 5 or bx == 9:
        return BLACK
    if by == 4 or bx == 8:
        return DARK
    if by == 0 and bx < 8:
        return LIGHT
    key = ((x + shift) // 10, course, "s")
    if key not in lv.brick_shade:
        lv.brick_shade[key] = lv.random()
    s = lv.brick_shade[key]
    if s < 0.3 and (bx + by) % 2 == 0:
        return DARK
    return LIGHT


def tex_steel(lv, x, y):
    """Steel plates, 8 x 8, riveted: dark grey."""
    px, py = x % 8, y % 8
    if px == 7 or py == 7:
        return BLACK
    if px == 0 or py == 0:
        return LIGHT
    if (px, py) in ((2, 2), (5, 2), (2, 5), (5, 5)):
        return BLACK
    return DARK


TEXTURES = {
    "E": tex_earth,
    "g": tex_grass,
    "R": tex_rock,
    "B": tex_brick,
    "S": tex_stone,
    "T": tex_steel,
}


# ---------------------------------------------------------------------------
# Level 1: over the hill.  Hills, a fire pit, two brick platforms.

L1_DOOR1 = (24, 8)        # centre column, top row of the hatch
L1_DOOR2 = (184, 6)
L1_EXIT = (236, 40)       # centre column, ground row below the exit box
L1_FLAMES = [(126, 32, "up"), (146, 32, "up"), (120, 38, "right")]  # top left
L1_PIT = (120, 159, 48)   # first and last column, floor row


def level1():
    lv = Level(1001)
    pit_x0, pit_x1, pit_floor = L1_PIT
    wob = Noise(lv.rng, 11, LOOK_W, 4)
    ground = []
    for x in range(LOOK_W):
        g = 39.0
        g -= 15.0 * math.exp(-((x - 72) / 22.0) ** 2)
        g -= 8.0 * math.exp(-((x - 198) / 15.0) ** 2)
        g += (wob(x, 1) - 0.5) * 3.0
        ground.append(int(round(g)))
    for x in range(pit_x0 - 6, pit_x0):
        ground[x] = 38
    for x in range(pit_x1 + 1, pit_x1 + 7):
        ground[x] = 38
    for x in range(L1_EXIT[0] - 14, LOOK_W):
        ground[x] = L1_EXIT[1]
    for x in range(LOOK_W):
        top = pit_floor if pit_x0 <= x <= pit_x1 else ground[x]
        lv.fill(x, top, x, LOOK_H - 1, "E")
    # the pit floor is a grate of steel, with burners set in it
    lv.fill(pit_x0, pit_floor, pit_x1, LOOK_H - 1, "T")
    # platforms: the ledge under the first door and one under the second
    lv.fill(4, 20, 47, 27, "B")
    lv.fill(168, 18, 207, 25, "B")
    # a burner in the pit's left wall
    lv.fill(pit_x0 - 4, 39, pit_x0 - 1, 45, "T")
    lv.grass(0.3)
    lv.clear_grass(pit_x0 - 8, pit_x1 + 8)
    lv.clear_grass(L1_EXIT[0] - 8, L1_EXIT[0] + 8)
    lv.paint()
    # pebbles in the earth
    pebble = [".KKKK.", "KLLLDK", "KLDDDK", ".KKKK."]
    placed = 0
    while placed < 14:
        sx = lv.randint(0, LOOK_W - 6)
        sy = lv.randint(0, LOOK_H - 4)
        if all(lv.mat[sy + j][sx + i] == "E" and sy + j > lv.surface[sx + i] + 3
               for j in range(4) for i in range(6)):
            lv._stamp(sx, sy, pebble)
            placed += 1
    lv._stamp(pit_x0 - 4, 39, ["KKKK", "KLLK", "KDDK", "KKDK", "KDDK", "KLLK", "KKKK"])
    lv.clouds([(60, 8, 14, 4), (88, 12, 9, 3), (136, 7, 16, 4), (226, 10, 12, 3)])
    lv.chain(L1_DOOR1[0], 0, L1_DOOR1[1] - 1)
    lv.door(*L1_DOOR1)
    lv.chain(L1_DOOR2[0], 0, L1_DOOR2[1] - 1)
    lv.door(*L1_DOOR2)
    lv.exit_arch(*L1_EXIT)
    return lv


# ---------------------------------------------------------------------------
# Level 2: the cave.  Ceiling, pillars, a rock wall, steel.

L2_DOOR1 = (28, 10)
L2_DOOR2 = (160, 24)
L2_EXIT = (232, 42)
L2_FLAMES = [(96, 31, "down"), (136, 34, "right"), (182, 34, "left")]
L2_FLOOR = 42


def level2():
    lv = Level(2002)
    floor = L2_FLOOR
    wob = Noise(lv.rng, 9, LOOK_W, 4)
    keep_clear = [L2_DOOR1[0], L2_DOOR2[0], L2_EXIT[0]]
    # a heavy ceiling with stalactites
    for x in range(LOOK_W):
        c = max(2, 5 + int((wob(x, 1) - 0.5) * 9))
        lv.fill(x, 0, x, c, "R")
    placed = 0
    while placed < 20:
        sx = lv.randint(8, LOOK_W - 8)
        if any(abs(sx - k) < 12 for k in keep_clear):
            continue
        length = lv.randint(4, 11)
        for dy in range(length):
            half = (length - dy) // 2
            lv.fill(sx - half, 3 + dy, sx + half, 3 + dy, "R")
        placed += 1
    # floor with a few bumps; the raised shelf on the left; the ramp down
    for x in range(LOOK_W):
        g = floor + (1 if wob(x, 2) > 0.62 and abs(x - L2_EXIT[0]) > 10 else 0)
        lv.fill(x, g, x, LOOK_H - 1, "R")
    lv.fill(0, 26, 55, LOOK_H - 1, "R")
    for x in range(56, 72):
        lv.fill(x, 26 + (x - 55), x, LOOK_H - 1, "R")
    # cave walls at both ends
    lv.fill(0, 0, 5, LOOK_H - 1, "R")
    lv.fill(248, 0, LOOK_W - 1, LOOK_H - 1, "R")
    # stalagmites
    for sx, h in ((104, 3), (174, 2), (222, 3)):
        for dy in range(h):
            lv.fill(sx - (h - dy) + 1, floor - 1 - dy, sx + (h - dy) - 1, floor - 1 - dy, "R")
    # first pillar: dressed stone on a steel footing
    lv.fill(76, 0, 85, LOOK_H - 1, "S")
    lv.fill(74, 9, 87, 10, "S")
    lv.fill(72, floor, 87, LOOK_H - 1, "T")
    # an overhang with a burner in its underside
    for x in range(90, 116):
        bottom = 30 - int(3 * abs(x - 103) / 13.0) - (1 if x % 5 == 0 else 0)
        lv.fill(x, 0, x, bottom, "R")
    lv.fill(96, 23, 111, 30, "T")
    # the thick rock wall to bash through, steel plates above it
    lv.fill(120, 0, 135, LOOK_H - 1, "R")
    lv.fill(120, 0, 135, 7, "T")
    # steel floor plates in the middle chamber (no digging here)
    lv.fill(136, floor, 183, 49, "T")
    # second pillar
    lv.fill(200, 0, 209, LOOK_H - 1, "S")
    lv.fill(198, 9, 211, 10, "S")
    lv.fill(198, floor - 2, 211, floor - 1, "S")
    lv.paint()
    lv.chain(L2_DOOR1[0], 0, L2_DOOR1[1] - 1)
    lv.door(*L2_DOOR1)
    lv.chain(L2_DOOR2[0], 0, L2_DOOR2[1] - 1)
    lv.door(*L2_DOOR2)
    lv.exit_arch(*L2_EXIT)
    return lv


# ---------------------------------------------------------------------------
# Level 3: towers and a broken bridge over lava.

L3_DOOR1 = (28, 10)
L3_DOOR2 = (144, 12)
L3_EXIT1 = (210, 30)      # in the alcove of the right tower
L3_EXIT2 = (248, 40)      # on the far bank behind the right tower
L3_FLAMES = [(106, 26, "up"), (120, 26, "up"), (188, 26, "up")]
L3_DECK = 30
L3_LAVA = 42


def bridge(lv, x0, x1, deck, piers, broken_end):
    """A stone bridge with round arches between its piers.

    `piers` are the left columns of 6-wide piers; the deck is 6 rows thick;
    the end of the deck on the side `broken_end` ("left"/"right") crumbles.
    """
    lv.fill(x0, deck, x1, deck + 5, "S")
    for px in piers:
        lv.fill(px, deck + 6, px + 5, LOOK_H - 1, "S")
    for a, b in zip(piers, piers[1:]):
        left, right = a + 6, b - 1
        cx = (left + right + 1) / 2.0
        r = (right - left + 1) / 2.0
        for x in range(left, right + 1):
            d = abs(x + 0.5 - cx)
            crown = deck + 6 + r - math.sqrt(max(0.0, r * r - d * d))
            lv.fill(x, deck + 6, x, int(crown), "S")
    # the broken end: a ragged diagonal edge
    for i in range(8):
        x = x1 - i if broken_end == "right" else x0 + i
        keep = deck + 5 - (7 - i) + lv.randint(0, 1)
        if keep < deck + 5:
            lv.fill(x, max(deck, keep + 1), x, deck + 5, None)


def level3():
    lv = Level(3003)
    deck = L3_DECK
    lava = L3_LAVA
    # banks of earth outside the towers
    lv.fill(0, 40, 5, LOOK_H - 1, "E")
    lv.fill(240, 40, LOOK_W - 1, LOOK_H - 1, "E")
    # left tower with a battlement on its far side
    lv.fill(6, 22, 49, LOOK_H - 1, "B")
    for mx in (6, 14):
        lv.fill(mx, 18, mx + 4, 21, "B")
    # bridge from the left tower, broken off over the lava
    bridge(lv, 50, 99, deck, [50, 70, 90], "right")
    # the pier in the middle, a little higher than the bridge
    lv.fill(132, 24, 155, LOOK_H - 1, "S")
    lv.fill(130, 24, 157, 25, "S")
    # bridge from the pier to the second gap
    bridge(lv, 156, 183, deck, [156, 176], "right")
    # right tower: a battlement, an alcove with the exit at bridge level
    lv.fill(200, 10, 239, LOOK_H - 1, "B")
    for mx in (200, 216, 232):
        lv.fill(mx, 6, mx + 7, 9, "B")
    arch_top = ["....KKKKKKKK....", "..KKLLLDLLLLKK..", ".KLLLKKKKKKLLDK."]
    for y in range(deck - 12, deck):
        for x in range(200, 218):
            row = y - (deck - 12)
            if row >= 3 or (2 <= x - 200 < 18 and arch_top[row][x - 202] != "."):
                lv.mat[y][x] = None
    lv.grass(0.45)
    lv.clear_grass(L3_EXIT2[0] - 8, LOOK_W - 1)
    lv.paint()
    # arrow slits in the towers
    for sx, sy in ((14, 28), (30, 28), (14, 40), (30, 40),
                   (226, 16), (226, 30), (232, 40)):
        for y in range(sy, sy + 5):
            lv.look[y][sx] = BLACK
            lv.look[y][sx + 1] = BLACK
        lv.look[sy - 1][sx] = DARK
    # lava: a dark pool with a glowing rolling surface and streaks of heat
    for x in range(50, 200):
        crest = lava + int(round(math.sin(x / 3.0) * 0.8 + math.sin(x / 7.3) * 0.7))
        for y in range(crest, LOOK_H):
            depth = y - crest
            streak = math.sin(x / 3.5 + (y % 3) * 2.1 + y * 0.4) > 0.55 and (x // 6 + y) % 3 == 0
            if depth == 0:
                c = BLACK
            elif depth == 1:
                c = LIGHT
            elif depth == 2:
                c = dither(0.5, x, y, DARK, LIGHT)
            elif streak:
                c = LIGHT
            else:
                c = dither(0.5 if depth < 5 else 0.25, x, y, BLACK, DARK)
            lv.put(x, y, c)
    # bubbles on the lava
    for bx in (60, 83, 110, 129, 166, 192):
        by = lava + 3
        lv._stamp(bx - 1, by - 1, [".K.", "KWK", ".K."])
    lv.chain(L3_DOOR1[0], 0, L3_DOOR1[1] - 1)
    lv.door(*L3_DOOR1)
    lv.chain(L3_DOOR2[0], 0, L3_DOOR2[1] - 1)
    lv.door(*L3_DOOR2)
    lv.exit_arch(*L3_EXIT1, flag=False)
    lv.exit_arch(*L3_EXIT2)
    # a crescent moon and a few stars
    for y in range(2, 12):
        for x in range(162, 174):
            d = (x - 167.5) ** 2 + (y - 6.5) ** 2
            dm = (x - 169.5) ** 2 + (y - 5.5) ** 2
            if d <= 16 and dm > 9:
                lv.put(x, y, BLACK if d > 9.5 or dm < 13 else LIGHT)
    for sx, sy in ((66, 8), (92, 3), (118, 12), (190, 14), (110, 4), (60, 20)):
        for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
            lv.put(sx + dx, sy + dy, LIGHT if (dx or dy) else DARK)
    return lv


# ---------------------------------------------------------------------------
# Animation strips

def strip_picture(frame_fn):
    pic = new_picture(STRIP_W, STRIP_H, WHITE)
    for k in range(8):
        frame = frame_fn(k)
        for y in range(8):
            for x in range(8):
                pic[y][9 * k + x] = frame[y][x]
    return pic


ART_COLOURS = {"K": BLACK, "D": DARK, "L": LIGHT, ".": WHITE, "W": WHITE}


def from_art(rows):
    return [[ART_COLOURS[ch] for ch in row] for row in rows]


# The torch flame of the first level: the tip sways and flickers, the body
# breathes; it stands on a black burner.
CANDLE_TOPS = [
    ["...KK...", "..KDDK..", "..KDDK..", ".KDLLDK."],
    ["....K...", "...KDK..", "..KDDK..", ".KDLLDK."],
    [".....K..", "....KK..", "..KDDK..", ".KDLLDK."],
    ["....K...", "...KK...", "..KDDK..", ".KDLLDK."],
    ["...K....", "...KK...", "..KDDK..", ".KDLLDK."],
    ["..K.....", "..KK....", "..KDDK..", ".KDLLDK."],
    ["...K....", "..KDK...", "..KDDK..", ".KDLLDK."],
    ["........", "...KK...", "..KDDK..", ".KDLLDK."],
]
CANDLE_BODIES = [
    [".KDLLDK.", ".KLWWLK.", "..KDDK..", ".KKKKKK."],
    [".KLLLLK.", ".KDWWDK.", "..KDDK..", ".KKKKKK."],
]


def candle_flame(k):
    return from_art(CANDLE_TOPS[k] + CANDLE_BODIES[k % 2])


# The fire jet of the cave and the towers: it bursts up from its nozzle,
# throws sparks at full blast and dies down again.
FIRE_JET = [
    ["........", "........", "........", "........",
     "........", "...K....", "...KK...", ".KKDDKK."],
    ["........", "........", "........", "....K...",
     "...KDK..", "..KDLK..", "..KWWK..", ".KKDDKK."],
    ["........", "........", "...K....", "...KK.K.",
     "..KDDKK.", "..KDLLK.", "..KLWWK.", ".KKDDKK."],
    ["..K..K..", ".KDK.KK.", ".KDKKDK.", "KDLDDLDK",
     "KDLLLLDK", ".KLWWLK.", "..KWWK..", ".KKDDKK."],
    [".K...K..", ".KK.KDK.", ".KDKKDK.", "KDLDLLDK",
     "KDLLLLDK", ".KLWWLK.", "..KWWK..", ".KKDDKK."],
    ["D.......", "...K..K.", "..KDKKK.", ".KDLDDK.",
     "KDLLLLDK", ".KLWWLK.", "..KWWK..", ".KKDDKK."],
    [".......D", "........", "....K...", "...KDK..",
     "..KDLDK.", "..KLWLK.", "..KWWK..", ".KKDDKK."],
    ["........", "..D.....", "........", "........",
     "...KK...", "..KDDK..", "..KWWK..", ".KKDDKK."],
]


def fire_jet(k):
    return from_art(FIRE_JET[k])


# ---------------------------------------------------------------------------

def check_places(n, lv, doors, exits, flames):
    """Make sure the doors, exits and flames that the level scripts give
    stand in open air, and that each exit has ground under it."""
    def open_box(x0, y0, w, h):
        return all(not lv.solid(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w))
    for cx, top in doors:
        assert open_box(cx - 8, top, 16, 8), "level %d: door at %d,%d" % (n, cx, top)
    for cx, below in exits:
        assert open_box(cx - 4, below - 8, 8, 8), "level %d: exit at %d,%d" % (n, cx, below)
        assert all(lv.solid(x, below) for x in range(cx - 4, cx + 4)), \
            "level %d: no ground under the exit at %d,%d" % (n, cx, below)
    for x, y, direction in flames:
        w, h = (8, 16) if direction == "up" else (16, 8)
        assert open_box(x, y, w, h), "level %d: flame at %d,%d" % (n, x, y)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "examples")
    os.makedirs(out, exist_ok=True)
    places = {
        1: ([L1_DOOR1, L1_DOOR2], [L1_EXIT], L1_FLAMES),
        2: ([L2_DOOR1, L2_DOOR2], [L2_EXIT], L2_FLAMES),
        3: ([L3_DOOR1, L3_DOOR2], [L3_EXIT1, L3_EXIT2], L3_FLAMES),
    }
    for n, make in ((1, level1), (2, level2), (3, level3)):
        lv = make()
        check_places(n, lv, *places[n])
        write_bmp(os.path.join(out, "level%d-look.bmp" % n), lv.look)
        write_bmp(os.path.join(out, "level%d-hard.bmp" % n), lv.hardness())
    write_bmp(os.path.join(out, "level1-anim.bmp"), strip_picture(candle_flame))
    write_bmp(os.path.join(out, "level2-anim.bmp"), strip_picture(fire_jet))
    print("pictures written to", os.path.normpath(out))


if __name__ == "__main__":
    main()
