#!/usr/bin/env python3
"""Writes the level chains that bench/compare.sh times, each in a directory of
its own under DIR, with the first script's name in `first` and every file a
build of it reads, in order, in `inputs`:

  one     the first example level alone
  three   the example chain (three levels)
  fifty   50 plain levels of hills, a pit, ledges, a hatch and an exit,
          about as many as fit one pack
  blank   blank levels (white pictures), as many as fit one pack

    python3 bench/make_chains.py DIR
"""
import os
import random
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")

BLACK, DARK, LIGHT, WHITE = 0, 8, 7, 15
VGA16 = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
FIFTY = 50
BLANK = 511


def write_bmp(path, pixels):
    """Rows of palette indexes (top row first) as a 4-bit BMP, data at byte 118."""
    height, width = len(pixels), len(pixels[0])
    data = bytearray()
    for row in reversed(pixels):
        for x in range(0, width, 2):
            data.append(row[x] << 4 | row[x + 1])
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA16)
    header = struct.pack("<2sIHHI", b"BM", 118 + len(data), 0, 0, 118)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 16)
    with open(path, "wb") as f:
        f.write(header + info + palette + data)


def write_chain(directory, scripts, inputs):
    """scripts: (name, text) in chain order; inputs: every file a build reads."""
    os.makedirs(directory, exist_ok=True)
    for name, text in scripts:
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    with open(os.path.join(directory, "first"), "w") as f:
        f.write(scripts[0][0] + "\n")
    with open(os.path.join(directory, "inputs"), "w") as f:
        f.write("".join(name + "\n" for name in inputs))


def examples(directory, levels):
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(EXAMPLES):
        if name.endswith(".bmp"):
            shutil.copy(os.path.join(EXAMPLES, name), directory)
    scripts, inputs = [], []
    wave = None
    for n in range(1, levels + 1):
        name = "level%d.txt" % n
        text = open(os.path.join(EXAMPLES, name)).read()
        if n == levels:
            text = "".join(line for line in text.splitlines(True)
                           if not line.lstrip().startswith("next"))
        scripts.append((name, text))
        if os.path.exists(os.path.join(EXAMPLES, "level%d-anim.bmp" % n)):
            wave = "level%d-anim.bmp" % n
        inputs += [name, "level%d-look.bmp" % n, "level%d-hard.bmp" % n, wave]
    write_chain(directory, scripts, inputs)


def plain_level(seed):
    """A plain level: rolling ground, a pit, two ledges, a hatch and an exit."""
    rng = random.Random(seed)
    ground = []
    height = rng.randint(36, 44)
    for x in range(256):
        if x % 16 == 0:
            height = max(30, min(47, height + rng.choice((-2, -1, 0, 0, 1, 2))))
        ground.append(height)
    pit = rng.randint(80, 160)
    ledges = [(rng.randint(10, 100), rng.randint(12, 22), rng.randint(24, 48)),
              (rng.randint(130, 220), rng.randint(12, 22), rng.randint(24, 48))]

    def solid(x, y):
        if pit <= x < pit + 24 and y < 50:
            return False
        if y >= ground[x]:
            return True
        return any(x0 <= x < x0 + w and y0 <= y < y0 + 3 for x0, y0, w in ledges)

    rocks = set()
    for _ in range(rng.randint(50, 70)):
        x0, y0 = rng.randrange(256), rng.randint(30, 51)
        for dx in range(rng.randint(2, 5)):
            for dy in range(rng.randint(1, 3)):
                rocks.add((x0 + dx, y0 + dy))
    look, hard = [], []
    for y in range(52):
        look_row, hard_row = [], []
        for x in range(256):
            if solid(x, y):
                top = not solid(x, y - 1) if y else True
                if top:
                    shade = LIGHT
                elif (x, y) in rocks:
                    shade = DARK if (x + y) % 3 else LIGHT
                else:
                    shade = DARK if (x // 8 + y // 4) % 2 and y % 4 == 0 else BLACK
                look_row.append(shade)
                hard_row.append(BLACK)
            else:
                look_row.append(WHITE)
                hard_row.append(WHITE)
        look.append(look_row)
        hard.append(hard_row)
    door, exit_ = ledges[0][0] + 8, 236
    for y in range(ledges[0][1] - 6, ledges[0][1]):
        for x in range(door - 4, door + 4):
            look[y][x] = DARK
    for y in range(ground[exit_] - 10, ground[exit_]):
        for x in range(exit_ - 5, exit_ + 5):
            if abs(x - exit_) >= 3 or y < ground[exit_] - 8:
                look[y][x] = DARK
    anim = [[BLACK if (x + y + seed) % 5 == 0 and x % 9 != 8 else WHITE for x in range(72)]
            for y in range(8)]
    script = ("lookbmp = look{0}.bmp\nhardbmp = hard{0}.bmp\nanimbmp = anim{0}.bmp\n"
              "name = Bench\ndescription = Plain level {0}\nclimber = 3\nbuilder = 6\n"
              "startx1 = {1}\nstarty1 = {2}\nendx1 = {3}\nendy1 = {4}\n"
              "flamex1 = {5}\nflamey1 = 40\nflame1start = 4\nflame1len = 12\n"
              "flame1direction = up\nminute = 4\ntotout = 20\ntotin = 10\nspeed = 50\n"
              "ifpibin1 = 20, Perfect!\nifpibin2 = 15, Well done.\n"
              "ifpibin3 = 10, Just enough.\n").format(
                  seed, door, ledges[0][1] - 6, exit_, ground[exit_], pit + 8)
    return look, hard, anim, script


def fifty(directory):
    os.makedirs(directory, exist_ok=True)
    scripts, inputs = [], []
    for n in range(FIFTY):
        look, hard, anim, script = plain_level(n)
        write_bmp(os.path.join(directory, "look%d.bmp" % n), look)
        write_bmp(os.path.join(directory, "hard%d.bmp" % n), hard)
        write_bmp(os.path.join(directory, "anim%d.bmp" % n), anim)
        if n + 1 < FIFTY:
            script += "next = level%d.txt\n" % (n + 1)
        scripts.append(("level%d.txt" % n, script))
        inputs += ["level%d.txt" % n, "look%d.bmp" % n, "hard%d.bmp" % n, "anim%d.bmp" % n]
    write_chain(directory, scripts, inputs)


def blank(directory):
    os.makedirs(directory, exist_ok=True)
    write_bmp(os.path.join(directory, "white.bmp"), [[WHITE] * 256 for _ in range(52)])
    write_bmp(os.path.join(directory, "strip.bmp"), [[WHITE] * 72 for _ in range(8)])
    scripts, inputs = [], []
    for n in range(BLANK):
        script = "lookbmp = white.bmp\nhardbmp = white.bmp\nanimbmp = strip.bmp\n"
        if n + 1 < BLANK:
            script += "next = blank%d.txt\n" % (n + 1)
        scripts.append(("blank%d.txt" % n, script))
        inputs += ["blank%d.txt" % n, "white.bmp", "white.bmp", "strip.bmp"]
    write_chain(directory, scripts, inputs)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    examples(os.path.join(out, "one"), 1)
    examples(os.path.join(out, "three"), 3)
    fifty(os.path.join(out, "fifty"))
    blank(os.path.join(out, "blank"))


if __name__ == "__main__":
    main()
