#!/usr/bin/env python3
"""Writes spinner.gif: a blue dot going round a grey ring on white, 32 x 32, eight frames of
100 ms, looping for ever. Every pixel is one literal code (a clear code after every two keeps
the code width at 3 bits), which is large for a GIF but needs no compressor."""
import math
import struct

WIDTH = HEIGHT = 32
FRAMES = 8
# white, grey, blue, black
PALETTE = bytes([255, 255, 255, 160, 160, 160, 30, 80, 220, 0, 0, 0])


def lzw_literals(pixels):
    clear, end = 4, 5
    codes = []
    for i, p in enumerate(pixels):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([2])
    for i in range(0, len(out), 255):
        chunk = out[i:i + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks + b"\x00")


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
    with open("spinner.gif", "wb") as f:
        f.write(header + loop + b"".join(frame(i) for i in range(FRAMES)) + b"\x3B")


if __name__ == "__main__":
    main()
