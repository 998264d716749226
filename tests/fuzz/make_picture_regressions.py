#!/usr/bin/env python3
"""Writes the regression inputs of the pictures target that claim far more
pixels than their few bytes hold (each input: the tile width as two bytes,
then the body):

  one-pixel-wide-very-tall-bmp  a 64-byte RLE BMP of 1 x 11,184,811 pixels
  png-claiming-40000-by-40000   a 1-bit PNG whose header says 40000 x 40000
                                pixels, followed by the first of its rows

Run: tests/fuzz/make_picture_regressions.py (writes into
tests/fuzz/regressions/pictures/)."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, "regressions", "pictures")
TILE_WIDTH = struct.pack("<H", 299)  # the target makes it 300 pixels


def tall_bmp():
    height = 11184811
    pixels = bytes([0x00, 0x01])  # one RLE8 run, then the data ends
    info = struct.pack("<IiiHHIIiiII", 40, 1, height, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    palette = bytes([0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0])
    offset = 14 + len(info) + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def huge_png(side=40000, rows=64):
    header = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)
    row = b"\x00" + b"\xff" * ((side + 7) // 8)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(row * rows, 9))
            + png_chunk(b"IEND", b""))


def main():
    os.makedirs(FOLDER, exist_ok=True)
    for name, body in (("one-pixel-wide-very-tall-bmp", tall_bmp()), ("png-claiming-40000-by-40000", huge_png())):
        with open(os.path.join(FOLDER, name), "wb") as out:
            out.write(TILE_WIDTH + body)


if __name__ == "__main__":
    main()
