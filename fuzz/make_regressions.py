#!/usr/bin/env python3
"""Rebuilds the hand-made regression inputs of fuzz/regressions/ (each a valid file with a few
bytes changed) from ImageMagick output. The files are committed; run this only to remake them.
Usage: fuzz/make_regressions.py"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regressions")


def magick(*args):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out." + args[-1].split(":")[0].lower())
        subprocess.run(["convert", *args[:-1], args[-1].split(":")[0] + ":" + out], check=True)
        return bytearray(open(out, "rb").read())


def save(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    with open(os.path.join(HERE, target, name), "wb") as f:
        f.write(bytes(data))


# BMP claiming 0x7FFFFFFF pixels per metre (the PNG writer's pixels-per-metre overflowed).
b = magick("-size", "4x3", "xc:red", "BMP3:")
b[38:46] = struct.pack("<ii", 0x7FFFFFFF, 0x7FFFFFFF)
save("bmp", "resolution_overflow.bmp", b)

# JPEG with a JFIF density of 65535 dots per inch.
j = magick("-size", "8x8", "xc:blue", "JPG:")
assert j[6:11] == b"JFIF\0"
j[13] = 1
j[14:18] = struct.pack(">HH", 65535, 65535)
save("jpeg", "jfif_density_65535.jpg", j)

# JPEG whose EXIF XResolution is 4294967295/1 (and a JFIF density of 1/1, so EXIF decides).
with tempfile.TemporaryDirectory() as d:
    p = os.path.join(d, "e.jpg")
    subprocess.run(["convert", "-size", "8x8", "xc:green", p], check=True)
    subprocess.run(["exiftool", "-q", "-overwrite_original", "-XResolution=777", "-YResolution=777", p], check=True)
    e = bytearray(open(p, "rb").read())
e[13] = 0
e[14:18] = struct.pack(">HH", 1, 1)
for order in (">", "<"):
    at = e.find(struct.pack(order + "II", 777, 1))
    while at >= 0:
        e[at:at + 4] = struct.pack(order + "I", 0xFFFFFFFF)
        at = e.find(struct.pack(order + "II", 777, 1))
save("jpeg", "exif_resolution_overflow.jpg", e)

# 1-bit PSD with alpha: the layer's alpha rows are bits, not bytes; then the same with the alpha
# channel's data cut short.
s = magick("-size", "16x16", "xc:black", "-draw", "point 3,3", "-colors", "2", "-depth", "1", "-alpha", "set", "PSD:")
save("psd", "bitmap_alpha.psd", s)
pos = 26
pos += 4 + struct.unpack(">I", s[pos:pos + 4])[0]  # colour mode data
pos += 4 + struct.unpack(">I", s[pos:pos + 4])[0]  # image resources
pos += 4 + 4 + 2 + 16  # section and info lengths, layer count, first layer's bounds
n = struct.unpack(">H", s[pos:pos + 2])[0]
for c in range(n):
    at = pos + 2 + 6 * c
    if struct.unpack(">h", s[at:at + 2])[0] == -1:
        s[at + 2:at + 6] = struct.pack(">I", 6)
save("psd", "bitmap_alpha_short.psd", s)

# Strip TIFF whose width x samples per pixel x bits per sample overflows 32 bits.
def tiff(entries, data=b"\0" * 64):
    out = bytearray(b"II*\0" + struct.pack("<I", 8))
    out += struct.pack("<H", len(entries))
    data_at = 8 + 2 + 12 * len(entries) + 4
    for tag, typ, count, value in sorted(entries):
        out += struct.pack("<HHII", tag, typ, count, data_at if value is None else value)
    out += struct.pack("<I", 0) + data
    return out


save("tiff", "samples_overflow.tif", tiff([(256, 4, 1, 65536), (257, 4, 1, 1), (258, 3, 1, 16), (277, 3, 1, 4096),
                                           (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, None), (279, 4, 1, 64)]))
save("tiff", "samples_overflow_huge.tif", tiff([(256, 4, 1, 0xFFFFFF), (257, 4, 1, 1), (258, 3, 1, 0xFFFF),
                                                (277, 3, 1, 0xFFFF), (262, 3, 1, 2), (273, 4, 1, None)]))
# A page of 16 million square pixels with no strip offsets at all.
save("tiff", "no_strip_offsets.tif", tiff([(256, 4, 1, 60000), (257, 4, 1, 60000), (258, 3, 1, 8), (277, 3, 1, 3),
                                           (262, 3, 1, 2)]))
# A tag whose count (673 million) no file of this size can hold.
save("tiff", "tag_count_huge.tif", tiff([(256, 4, 1, 2), (257, 4, 1, 2), (258, 3, 1, 8), (262, 3, 1, 1),
                                         (273, 4, 673000000, None), (279, 4, 1, 4)]))
# GIF whose logical screen is 18759 x 14406 and frame 4000 x 4000, from a few bytes of data.
g = magick("-size", "2x2", "xc:red", "GIF:")
g[6:10] = struct.pack("<HH", 18759, 14406)
at = g.find(b"\x2c")
g[at + 5:at + 9] = struct.pack("<HH", 4000, 4000)
save("gif", "screen_and_frame_huge.gif", g)
# BMP declaring 40000 x 40000 at 32 bits in a few bytes.
b = magick("-size", "4x3", "xc:red", "BMP3:")
b[18:26] = struct.pack("<ii", 40000, 40000)
save("bmp", "size_huge.bmp", b)
# PNG of 205 bytes whose iTXt chunk claims 0x7FFFFFF0 bytes: libpng would allocate and clear up to
# 2 GiB before it finds the data missing.
import zlib


def chunk(kind, body, length=None):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body) if length is None else length) + kind + body + struct.pack(">I", crc)


p = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
p += chunk(b"iTXt", b"Comment\0\0\0\0\0" + b"x" * (205 - len(p) - 12 - 12), 0x7FFFFFF0)
assert len(p) == 205
save("png", "itxt_length_huge.png", p)
# Fax-coded TIFF whose ImageWidth holds three values, the out-of-line ones 65535: libtiff refuses
# the count; read as it stands it made a 65535 x 4677 page from 3.4 KB.
t = tiff([(256, 3, 3, None), (257, 3, 1, 4677), (258, 3, 1, 1), (259, 3, 1, 4), (262, 3, 1, 0),
          (273, 4, 1, 8 + 2 + 12 * 7 + 4 + 6), (279, 4, 1, 3300)], b"\xff" * 6 + bytes(range(256)) * 12 + b"\x55" * 228)
save("tiff", "width_count_three.tif", t)
