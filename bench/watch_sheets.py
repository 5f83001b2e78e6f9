#!/usr/bin/env python3
"""Times piblev --watch --render on the fifty chain of make_chains.py: from
the save of one level's look picture (a new file renamed over the old, as
editors save) to the new pack, and to the sheets. The watch's pibpack is the
first on PATH. Prints the medians of ROUNDS saves, in milliseconds:

  pack_ms sheets_ms sheets/pack

    python3 bench/watch_sheets.py PIBLEV DIR ROUNDS
"""
import os
import select
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_chains  # noqa: E402

LEVEL = 24  # the 25th of the fifty: a level in the middle of the chain


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    piblev, directory, rounds = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    look = make_chains.plain_level(LEVEL)[0]
    marked = [row[:] for row in look]
    for y in range(2, 10):
        for x in range(100, 110):
            marked[y][x] = make_chains.BLACK
    name = "look%d.bmp" % LEVEL
    pack = os.path.join(directory, "out.86s")
    watch = subprocess.Popen([piblev, "--watch", "level0.txt", "out.86s", "--render", "sheets"],
                             cwd=directory, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = watch.stderr.fileno()
    text = b""

    def identity():
        try:
            s = os.stat(pack)
            return s.st_ino, s.st_mtime_ns, s.st_size
        except FileNotFoundError:
            return None

    def wait_for_line(words, before=None):
        """Reads standard error to the end of a line that holds `words`;
        returns when the pack changed from `before` (or None) and when the line came."""
        nonlocal text
        packed = None
        deadline = time.monotonic() + 60
        while True:
            if before is not None and packed is None and identity() != before:
                packed = time.monotonic()
            ready, _, _ = select.select([err], [], [], 0.0002)
            if ready:
                chunk = os.read(err, 65536)
                if not chunk:
                    sys.exit("the watch ended: " + text.decode(errors="replace"))
                text += chunk
                while b"\n" in text:
                    line, text = text.split(b"\n", 1)
                    if words in line:
                        now = time.monotonic()
                        if b"; sheets in " not in line:
                            sys.exit("no sheets: " + line.decode(errors="replace"))
                        return packed if packed is not None else now, now
            if time.monotonic() > deadline:
                sys.exit("no line with %r in a minute" % words)

    try:
        wait_for_line(b"Ctrl-C ends")
        packs, sheets = [], []
        for n in range(rounds):
            saving = os.path.join(directory, name + ".saving")
            make_chains.write_bmp(saving, marked if n % 2 == 0 else look)
            before = identity()
            saved = time.monotonic()
            os.rename(saving, os.path.join(directory, name))
            packed, drawn = wait_for_line(name.encode() + b" changed: wrote", before)
            packs.append((packed - saved) * 1e3)
            sheets.append((drawn - saved) * 1e3)
            time.sleep(0.2)
    finally:
        watch.send_signal(signal.SIGINT)
        watch.wait()
    pack_ms, sheets_ms = statistics.median(packs), statistics.median(sheets)
    print("%.1f %.1f %.2f" % (pack_ms, sheets_ms, sheets_ms / pack_ms))


if __name__ == "__main__":
    main()
