#!/usr/bin/env python3
"""Rewrites a plain V3 BMP file (40-byte header, uncompressed, bottom-up, full
palette) as another kind of BMP file holding the same picture, byte by byte
from the format's definition: the variants that other programs save and that
ImageMagick cannot be told to write.

usage: bmp_variant.py KIND IN.bmp OUT.bmp

KIND: v4 (108-byte header), topdown (negative height), bf16 (16 bits, 5-5-5
masks behind a V3 header), bf32h56 (32 bits, standard masks in a 56-byte
header), xbgr (a 24-bit picture as 32-bit bit fields red 0xFF, green 0xFF00,
blue 0xFF0000 in a V5 header), rle8 / rle4 (runs, absolute runs, and a move
over runs of index 0, which the reader leaves 0), shortpal (8 or 4 bits: only
the palette entries up to the largest index used) and shortpal-twin (the same
picture as a plain V3 file whose entries past those are 0).
"""
import struct
import sys


def parse(data):
    (offset,) = struct.unpack_from("<I", data, 10)
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    assert size == 40 and compression == 0 and height > 0, "not a plain V3 file"
    stride = (width * bits + 31) // 32 * 4
    palette = data[54:offset]
    rows = [data[offset + y * stride: offset + (y + 1) * stride] for y in range(height)]  # bottom first
    return width, height, bits, palette, rows, stride


def indices(row, width, bits):
    if bits == 8:
        return list(row[:width])
    return [(row[x // 2] >> (0 if x & 1 else 4)) & 15 for x in range(width)]


def header(size, width, height, bits, compression, data_len, palette_len, extra=b"", colours=0):
    offset = 14 + size + palette_len
    info = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, data_len,
                       2835, 2835, colours, 0) + extra
    info += bytes(size - len(info))
    return b"BM" + struct.pack("<IHHI", offset + data_len, 0, 0, offset) + info


def rle_row(pixels, bits):
    """One row as runs: moves over 0-pixel stretches of 8 or more, absolute runs
    of 3 or more unlike pixels, encoded runs otherwise. None when the row must
    end with a move (its tail is index 0): the caller then moves to the next row."""
    out = bytearray()
    x, n = 0, len(pixels)
    cap = 255
    while x < n:
        zeros = 0
        while x + zeros < n and pixels[x + zeros] == 0 and zeros < 255:
            zeros += 1
        if zeros >= 8 and x + zeros < n:
            out += bytes([0, 2, zeros, 0])
            x += zeros
            continue
        run = 1
        while x + run < n and run < cap and pixels[x + run] == pixels[x]:
            run += 1
        if run >= 2 or n - x < 3:
            run = max(run, 1)
            value = pixels[x] if bits == 8 else (pixels[x] << 4 | pixels[x])
            out += bytes([run, value])
            x += run
            continue
        # Absolute: up to the next pair of equal pixels.
        end = x + 1
        while end < n and end - x < cap and not (end + 1 < n and pixels[end] == pixels[end + 1]):
            end += 1
        count = end - x
        if count < 3:
            out += bytes([1, pixels[x] if bits == 8 else pixels[x] * 17])
            x += 1
            continue
        chunk = pixels[x:end]
        if bits == 8:
            body = bytes(chunk)
        else:
            padded = chunk + [0] * (len(chunk) & 1)
            body = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
        out += bytes([0, count]) + body + bytes(len(body) & 1)
        x = end
    return bytes(out)


def main():
    kind, source, target = sys.argv[1:4]
    data = open(source, "rb").read()
    width, height, bits, palette, rows, stride = parse(data)
    pixel_data = b"".join(rows)
    if kind == "v4":
        out = header(108, width, height, bits, 0, len(pixel_data), len(palette),
                     struct.pack("<IIIII", 0, 0, 0, 0, 0x73524742)) + palette + pixel_data
    elif kind == "topdown":
        out = header(40, width, -height, bits, 0, len(pixel_data), len(palette)) + palette + b"".join(reversed(rows))
    elif kind == "bf16":
        assert bits == 16
        masks = struct.pack("<III", 0x7C00, 0x03E0, 0x001F)
        out = header(40, width, height, 16, 3, len(pixel_data), 12) + masks + pixel_data
    elif kind == "bf32h56":
        assert bits == 32
        masks = struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0)
        out = header(56, width, height, 32, 3, len(pixel_data), 0, masks) + pixel_data
    elif kind == "xbgr":
        assert bits == 24
        words = bytearray()
        for row in rows:
            for x in range(width):
                b, g, r = row[3 * x: 3 * x + 3]
                words += struct.pack("<I", r | g << 8 | b << 16)
        masks = struct.pack("<IIII", 0xFF, 0xFF00, 0xFF0000, 0)
        out = header(124, width, height, 32, 3, len(words), 0, masks) + bytes(words)
    elif kind in ("rle8", "rle4"):
        assert bits == (8 if kind == "rle8" else 4)
        runs = bytearray()
        for row in rows:
            runs += rle_row(indices(row, width, bits), bits) + bytes([0, 0])
        runs[-2:] = bytes([0, 1])  # the last end of line becomes the end of the bitmap
        out = header(40, width, height, bits, 1 if bits == 8 else 2, len(runs), len(palette)) + palette + bytes(runs)
    elif kind in ("shortpal", "shortpal-twin"):
        used = max(max(indices(row, width, bits)) for row in rows) + 1
        assert used < 1 << bits, "every palette entry is used"
        if kind == "shortpal":
            out = header(40, width, height, bits, 0, len(pixel_data), 4 * used, colours=used) + palette[:4 * used] + pixel_data
        else:
            full = palette[:4 * used] + bytes(len(palette) - 4 * used)
            out = header(40, width, height, bits, 0, len(pixel_data), len(full)) + full + pixel_data
    else:
        sys.exit("unknown kind " + kind)
    open(target, "wb").write(out)


main()
