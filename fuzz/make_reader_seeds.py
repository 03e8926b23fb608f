#!/usr/bin/env python3
"""Seeds for the fuzz targets of the engine's own parsers (embroidery, hatch and Photoshop
patterns, raw pixel layouts, MIME documents), built byte by byte into DIR/<target>/.
Usage: fuzz/make_reader_seeds.py DIR"""
import base64
import os
import struct
import sys
import zlib

out = sys.argv[1]


def save(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# DST: the 512-byte header with its extents, stitches, a jump, a colour change and the end.
def dst_header(px, mx, py, my):
    h = "LA:SEED            \r" + "".join("%s:%5d\r" % (k, v) for k, v in (("+X", px), ("-X", mx), ("+Y", py), ("-Y", my)))
    return h.ljust(512).encode()


records = bytes([0x01, 0x00, 0x03, 0x80, 0x01, 0x03, 0x05, 0x05, 0x83, 0x00, 0x00, 0xC3, 0x22, 0x11, 0x03, 0x00, 0x00, 0xF3])
save("dst", "design.dst", dst_header(40, 10, 30, 5) + records)
save("dst", "empty.dst", dst_header(0, 0, 0, 0))

# Hatch patterns: solid, dashed and inch-based families.
save("hatch", "ansi31.pat", "*ANSI31, 45 degree lines\n45, 0,0, 0,3.175\n")
save("hatch", "dash.pat", "*DASH\r\n0, 0,0.5, 0,0.125, 0.125,-0.125\r\n90, 1.5,2, -3,3.175, 0.5,-0.25, 0\r\n")

# Photoshop patterns: one RGB PackBits pattern and one raw grey pattern.
def channel(rows, cols, packed, value):
    b = struct.pack(">IIIIIIIH", 1, 0, 8, 0, 0, rows, cols, 8) + bytes([1 if packed else 0])
    if packed:
        b += b"".join(struct.pack(">H", 2 * cols) for _ in range(rows))
        b += b"".join(bytes([0, (value + x) & 255]) for _ in range(rows) for x in range(cols))
    else:
        b += bytes((value + x + y) & 255 for y in range(rows) for x in range(cols))
    return b


def pattern(mode, side, packed):
    block = struct.pack(">IIIII", 0, 0, side, side, 24)
    for c in range(1 if mode == 1 else 3):
        block += channel(side, side, packed, 40 * c)
    head = struct.pack(">IIHHI", 1, mode, side, side, 3) + b"\0a\0b\0c" + bytes([36]) + b"7" * 36
    return head + struct.pack(">I", 3) + struct.pack(">I", len(block)) + block


save("pattern_8bpt", "two.pat", b"8BPT" + struct.pack(">HI", 1, 2) + pattern(3, 5, True) + pattern(1, 4, False))

# Raw pixel layouts.
rgb = bytearray(48)
rgb[32:34], rgb[36:38] = struct.pack("<H", 3), struct.pack("<H", 2)
save("raw_pixels", "alpha.rgb", bytes(rgb) + bytes(range(24)))
save("raw_pixels", "scan.scn", b'<scan><info pix width="4" height="3"/></scan>\r\nImageData\r\n\r\n' +
     b"".join(struct.pack("<H", 0x0100 * i) for i in range(12)))
save("raw_pixels", "page.sspl", b"BITMAP 0,0,2,3,0," + bytes([1, 0, 0, 0x80, 0xFF, 0xFF]) +
     b"BITMAP 100, 50, 1, 2, 7," + bytes([0x0F, 0xF0]))

# MIME: an MHTML page with quoted-printable HTML, a base64 PNG and a nested multipart.
png = (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
       + struct.pack(">I", zlib.crc32(b"IHDR" + struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))))
save("mime_parts", "page.mht", "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n\tboundary=\"B1\"\r\n\r\n"
     "--B1\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p a=3D\"1\">x=\r\ny</p>\r\n"
     "--B1\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-Location: http://x/a%20b.png?q\r\n\r\n"
     + base64.b64encode(png).decode() + "\r\n"
     "--B1\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n--in\r\nContent-Type: image/gif\r\n"
     "Content-Location: c.gif\r\n\r\nGIF89a\r\n--in--\r\n--B1--\r\nepilogue\r\n")

# Traced rings as the tracer writes them: an outer ring with a hole, and a second shape.
save("gerber", "rings.geojson",
     '{"type": "FeatureCollection", "features": [\n'
     '{"type": "Feature", "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [40, 0], [40, 30], [0, 30], [0, 0]], '
     '[[10, 10], [20, 10], [20, 20], [10, 20], [10, 10]]]}},\n'
     '{"type": "Feature", "geometry": {"type": "Polygon", "coordinates": [[[50, 5], [60, 5], [55, 15], [50, 5]]]}}\n'
     ']}\n')

# Metafiles: a placeable WMF with a rectangle, and an EMF header with its frame and end record.
def wmf_placeable():
    body = struct.pack("<HHHIHIH", 1, 9, 0x300, 0, 1, 7, 0)  # standard header: 9 words, 1 object
    rect = struct.pack("<IHhhhh", 7, 0x041B, 30, 40, 10, 10)  # Rectangle(10, 10, 40, 30)
    end = struct.pack("<IH", 3, 0)
    size = (len(body) + len(rect) + len(end)) // 2
    body = body[:6] + struct.pack("<I", size) + body[10:]
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 800, 600, 1440, 0)
    check = 0
    for (w,) in struct.iter_unpack("<H", head[:20]):
        check ^= w
    return head + struct.pack("<H", check) + body + rect + end


def emf_minimal():
    header = struct.pack("<II4i4i", 1, 108, 0, 0, 99, 99, 0, 0, 2540, 2540)
    header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, 108 + 20, 2, 0, 0, 0, 0, 0)
    header += struct.pack("<iiii", 1024, 768, 320, 240)
    header += b"\0" * (108 - len(header))
    eof = struct.pack("<IIIII", 14, 20, 0, 0, 20)
    return header + eof


save("metafile", "rect.wmf", wmf_placeable())
save("metafile", "empty.emf", emf_minimal())
