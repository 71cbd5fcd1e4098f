#!/usr/bin/env python3
"""Writes spinner.gif: a blue dot going round a grey ring on white, 32 x 32, eight frames of
100 ms, looping for ever. The pixels are coded as the tests' GIF fixtures are (one literal code
each), which is large for a GIF but needs no compressor."""
import math
import pathlib
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "images"))
from make_gifs import lzw_literals  # noqa: E402

WIDTH = HEIGHT = 32
FRAMES = 8
# white, grey, blue, black
PALETTE = bytes([255, 255, 255, 160, 160, 160, 30, 80, 220, 0, 0, 0])


def picture(step):
    cx = cy = (WIDTH - 1) / 2
    angle = 2 * math.pi * step / FRAMES
    dx, dy = cx + 10 * math.cos(angle), cy + 10 * math.sin(angle)
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if (x - dx) ** 2 + (y - dy) ** 2 <= 16:
                pixels.append(2)
            elif abs(math.hypot(x - cx, y - cy) - 10) <= 1:
                pixels.append(1)
            else:
                pixels.append(0)
    return pixels


def frame(step):
    control = b"\x21\xF9\x04\x00" + struct.pack("<H", 10) + b"\x00\x00"
    descriptor = b"\x2C" + struct.pack("<HHHH", 0, 0, WIDTH, HEIGHT) + b"\x00"
    return control + descriptor + lzw_literals(picture(step))


def main():
    header = b"GIF89a" + struct.pack("<HH", WIDTH, HEIGHT) + b"\x91\x00\x00" + PALETTE
    loop = b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    with open(pathlib.Path(__file__).with_name("spinner.gif"), "wb") as f:
        f.write(header + loop + b"".join(frame(i) for i in range(FRAMES)) + b"\x3B")


if __name__ == "__main__":
    main()
